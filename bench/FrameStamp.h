#pragma once

// A frame's number written into its pixels, so that whoever reads the frame
// back, at any scale, can tell which frame it got: 16 bits as two rows of
// eight black or white blocks across the top eighth of the frame, blocks
// large enough to survive a coder and a scaling to 160 x 120.

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zentrik::bench {

inline constexpr int kStampBits = 16;
inline constexpr int kStampColumns = 8;

// Writes number modulo 65536 into `frame` (8-bit BGR).
inline void StampNumber(cv::Mat& frame, std::int64_t number)
{
    const int blockWidth = frame.cols / kStampColumns;
    const int blockHeight = frame.rows / 16;
    for (int bit = 0; bit < kStampBits; ++bit) {
        const bool set = ((number >> bit) & 1) != 0;
        const cv::Rect block((bit % kStampColumns) * blockWidth,
                             (bit / kStampColumns) * blockHeight, blockWidth, blockHeight);
        cv::rectangle(frame, block, set ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0),
                      cv::FILLED);
    }
}

// The number StampNumber() wrote, read from the blocks' centres; `pixel`
// gives the green value at (x, y) of a picture `width` x `height`.
template <typename GreenAt>
int ReadStamp(int width, int height, GreenAt pixel)
{
    const int blockWidth = width / kStampColumns;
    const int blockHeight = height / 16;
    int number = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        const int x = (bit % kStampColumns) * blockWidth + blockWidth / 2;
        const int y = (bit / kStampColumns) * blockHeight + blockHeight / 2;
        if (pixel(x, y) > 128) {
            number |= 1 << bit;
        }
    }
    return number;
}

}  // namespace zentrik::bench
