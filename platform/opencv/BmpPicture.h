#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// The pictures the control hands out: 24-bit BMP files, a 54-byte header
// (file header, then the 40-byte info header with a positive height, so rows
// run bottom-up), then blue-green-red pixels, each row padded to a multiple
// of 4 bytes. 57,654 bytes for 160 x 120.
inline constexpr int kBmpHeaderBytes = 54;

// Bytes of one padded row of 24-bit pixels.
std::int64_t BmpRowBytes(int width);

// The whole file's size; may exceed 32 bits for absurd sizes, which the
// caller refuses.
std::int64_t BmpFileBytes(int width, int height);

// Writes `bgr` (8-bit, 3 channels) as a BMP file of BmpFileBytes() bytes.
void WriteBmp24(const cv::Mat& bgr, std::uint8_t* destination);

}  // namespace zentrik::opencv
