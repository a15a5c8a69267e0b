#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "platform/camera/shared/JpegDamage.h"

namespace zentrik::opencv {

// Decodes a camera's JPEG frames straight at a half, a quarter or an eighth
// of their size, the smallest that still leaves `least`, with libjpeg's
// scaled decoding: its reduced inverse DCT gives each block's means without
// computing the pixels they average, and it scales every colour component
// to the output's own grid, so colour edges stay sharp where decoding at
// full size and shrinking after would cost several times as much.
//
// libjpeg's messages never reach stderr. A frame whose scan libjpeg finds
// cut short or corrupt is Damaged, never concealed: its picture would be
// libjpeg's guess. A frame whose header libjpeg cannot read or decode, a
// frame too small to scale (unless TooSmall says otherwise), and one whose stated size is past the
// frame-size limit are left to the caller.
class ScaledJpeg {
public:
    // What becomes of a frame too small to scale: a stream hands it to
    // FFmpeg's decoder, which keeps the Huffman tables the stream repeats;
    // a camera's frame, which has no such decoder, is decoded whole.
    enum class TooSmall { LeftToCaller, DecodedWhole };

    explicit ScaledJpeg(TooSmall tooSmall = TooSmall::LeftToCaller);
    ~ScaledJpeg();
    ScaledJpeg(const ScaledJpeg&) = delete;
    ScaledJpeg& operator=(const ScaledJpeg&) = delete;

    enum class Result {
        Decoded,    // `frame` holds the scaled frame, 8-bit BGR
        NotScaled,  // left alone: `stated` is the size the JPEG states
        Damaged,    // its scan is cut short or corrupt: see damage()
        Failed,     // not a JPEG whose header libjpeg reads and takes
    };

    // `frame` must be a Mat of its own: it is allocated anew.
    Result decode(const std::uint8_t* data, std::size_t size, cv::Size least, cv::Mat& frame,
                  cv::Size& stated);

    // What was wrong with the frame the last decode() called Damaged.
    JpegDamage damage() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zentrik::opencv
