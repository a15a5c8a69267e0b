#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracking/Colour.h"

namespace zentrik::testing {

// A 24-bit BMP image as the camera hands it out (platform/BmpImage.h): the
// 54-byte header, then rows bottom-up of blue-green-red pixels, each row
// padded to 4 bytes. `colourAt(x, row)` gives the pixel at x in image row
// `row`, counted from the top of the image.
std::vector<std::uint8_t> MakeBmpFrame(int width, int height,
                                       const std::function<Rgb(int x, int row)>& colourAt);

// A frame of the system's size (modImageProcess::kFrameWidth x kFrameHeight)
// drawn by `colourAt`, or of one colour.
std::vector<std::uint8_t> MakeFrame(const std::function<Rgb(int x, int row)>& colourAt);
std::vector<std::uint8_t> MakeUniformFrame(Rgb colour);

// The offset in a frame of the system's size of pixel x in image row `row`
// (from the top): its blue byte.
std::size_t PixelOffset(int x, int row);

}  // namespace zentrik::testing
