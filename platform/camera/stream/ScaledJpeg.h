#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// Decodes a camera's JPEG frames straight at a half, a quarter or an eighth
// of their size, the smallest that still leaves `least`, with libjpeg's
// scaled decoding: its reduced inverse DCT gives each block's means without
// computing the pixels they average, and it scales every colour component
// to the output's own grid, so colour edges stay sharp where decoding at
// full size and shrinking after would cost several times as much.
//
// libjpeg's messages never reach stderr. A frame libjpeg cannot decode or
// complains about, a frame too small to scale, and one whose stated size is
// past the frame-size limit are left to the caller's own decoder, which
// conceals damage and refuses sizes in its own words.
class ScaledJpeg {
public:
    ScaledJpeg();
    ~ScaledJpeg();
    ScaledJpeg(const ScaledJpeg&) = delete;
    ScaledJpeg& operator=(const ScaledJpeg&) = delete;

    enum class Result {
        Decoded,    // `frame` holds the scaled frame, 8-bit BGR
        NotScaled,  // left alone: `stated` is the size the JPEG states
        Failed,     // not a JPEG libjpeg decodes cleanly
    };

    // `frame` must be a Mat of its own: it is allocated anew.
    Result decode(const std::uint8_t* data, std::size_t size, cv::Size least, cv::Mat& frame,
                  cv::Size& stated);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zentrik::opencv
