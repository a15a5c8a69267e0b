/*
 * Builds BMP files in memory for tests, each pixel chosen by a callback. The frame builders go
 * through MakeBmpFrame, which paints a packed top-down buffer and leaves the file layout to
 * WriteBmp24. PixelOffset computes positions in that finished layout, so it depends on the same
 * row order and padding.
 */
#include "tests/support/BmpFrame.h"

#include "platform/BmpImage.h"
#include "tracking/modImageProcess.h"

namespace zentrik::testing {

using modImageProcess::kFrameHeight;
using modImageProcess::kFrameWidth;

std::vector<std::uint8_t> MakeBmpFrame(int width, int height,
                                       const std::function<Rgb(int x, int row)>& colourAt)
{
    const std::size_t rowStride = std::size_t(width) * 3;
    std::vector<std::uint8_t> topDown(rowStride * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        std::uint8_t* pixel = topDown.data() + rowStride * std::size_t(row);
        for (int x = 0; x < width; ++x, pixel += 3) {
            const Rgb c = colourAt(x, row);
            pixel[0] = c.blue;
            pixel[1] = c.green;
            pixel[2] = c.red;
        }
    }
    std::vector<std::uint8_t> out(std::size_t(BmpFileBytes(width, height)));
    WriteBmp24(width, height, topDown.data(), rowStride, out.data());
    return out;
}

std::vector<std::uint8_t> MakeFrame(const std::function<Rgb(int x, int row)>& colourAt)
{
    return MakeBmpFrame(kFrameWidth, kFrameHeight, colourAt);
}

std::vector<std::uint8_t> MakeUniformFrame(Rgb colour)
{
    return MakeFrame([colour](int, int) { return colour; });
}

std::size_t PixelOffset(int x, int row)
{
    // Rows are stored bottom-up: the last image row follows the header directly, and row 0 is the
    // last in the file.
    return std::size_t(kBmpHeaderBytes) +
           std::size_t(kFrameHeight - 1 - row) * std::size_t(BmpRowBytes(kFrameWidth)) +
           std::size_t(x) * 3;
}

}  // namespace zentrik::testing
