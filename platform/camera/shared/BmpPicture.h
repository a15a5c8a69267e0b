#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/BmpImage.h"

namespace zentrik::opencv {

// The pictures the control hands out, in the layout of platform/BmpImage.h.
using zentrik::BmpFileBytes;
using zentrik::BmpRowBytes;
using zentrik::kBmpHeaderBytes;

// Writes `bgr` (8-bit, 3 channels) as a BMP file of BmpFileBytes() bytes.
void WriteBmp24(const cv::Mat& bgr, std::uint8_t* destination);

}  // namespace zentrik::opencv
