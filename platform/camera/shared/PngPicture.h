#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zentrik::opencv {

// A picture as the control hands it out (a BMP image, platform/BmpImage.h)
// as a PNG file's bytes: lossless, so that a recording read back gives the
// very same picture. Thread-safe. Throws ControlError when `bmp` is not
// such a picture.
std::vector<std::uint8_t> PngOfPicture(std::span<const std::uint8_t> bmp);

}  // namespace zentrik::opencv
