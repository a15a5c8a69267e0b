/*
 * Writes a 24-bit BMP into memory the caller provides, which must hold BmpFileBytes() bytes.
 * Put16() and Put32() each return the position after their value, so the order of the calls is the
 * layout of the header. The pixel rows follow, last image row first.
 */
#include "platform/opencv/BmpPicture.h"

#include <cstring>

namespace zentrik::opencv {
namespace {

// Stores the low byte first on any machine and drops bits above the sixteenth.
std::uint8_t* Put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
    return at + 2;
}

std::uint8_t* Put32(std::uint8_t* at, std::uint32_t value)
{
    return Put16(Put16(at, value & 0xFFFF), value >> 16);
}

}  // namespace

std::int64_t BmpRowBytes(int width)
{
    // Rounds up to a multiple of 4: width 5 has 15 bytes, and (15 + 3) / 4 * 4 = 16. Widening
    // before the product avoids int overflow.
    return (std::int64_t(width) * 3 + 3) / 4 * 4;
}

std::int64_t BmpFileBytes(int width, int height)
{
    return kBmpHeaderBytes + BmpRowBytes(width) * height;
}

void WriteBmp24(const cv::Mat& bgr, std::uint8_t* destination)
{
    CV_Assert(bgr.type() == CV_8UC3);
    const int width = bgr.cols;
    const int height = bgr.rows;
    const auto rowBytes = std::size_t(BmpRowBytes(width));
    const auto imageBytes = std::uint32_t(rowBytes * std::size_t(height));

    std::uint8_t* at = destination;
    *at++ = 'B';
    *at++ = 'M';
    at = Put32(at, kBmpHeaderBytes + imageBytes);
    at = Put32(at, 0);  // two reserved 16-bit fields
    at = Put32(at, kBmpHeaderBytes);
    at = Put32(at, 40);  // info header size
    at = Put32(at, std::uint32_t(width));
    at = Put32(at, std::uint32_t(height));  // positive: bottom-up
    at = Put16(at, 1);                      // planes
    at = Put16(at, 24);                     // bits per pixel
    at = Put32(at, 0);                      // no compression
    at = Put32(at, imageBytes);
    std::memset(at, 0, 16);  // resolution and palette counts: none
    at += 16;

    const std::size_t pixelBytes = std::size_t(width) * 3;
    for (int y = height - 1; y >= 0; --y) {
        std::memcpy(at, bgr.ptr<std::uint8_t>(y), pixelBytes);
        std::memset(at + pixelBytes, 0, rowBytes - pixelBytes);
        at += rowBytes;
    }
}

}  // namespace zentrik::opencv
