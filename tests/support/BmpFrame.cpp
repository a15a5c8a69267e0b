#include "tests/support/BmpFrame.h"

namespace zentrik::testing {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = std::uint8_t(value);
    out[at + 1] = std::uint8_t(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
}

}  // namespace

std::vector<std::uint8_t> MakeBmpFrame(int width, int height,
                                       const std::function<Rgb(int x, int row)>& colourAt)
{
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t imageBytes = stride * std::size_t(height);
    std::vector<std::uint8_t> out(54 + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, std::uint32_t(out.size()));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(height));
    Put16(out, 26, 1);
    Put16(out, 28, 24);
    Put32(out, 34, std::uint32_t(imageBytes));
    for (int bottomUp = 0; bottomUp < height; ++bottomUp) {
        const int row = height - 1 - bottomUp;
        std::uint8_t* line = out.data() + 54 + stride * std::size_t(bottomUp);
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, row);
            line[3 * x] = c.blue;
            line[3 * x + 1] = c.green;
            line[3 * x + 2] = c.red;
        }
    }
    return out;
}

std::vector<std::uint8_t> MakeUniformFrame(Rgb colour)
{
    return MakeBmpFrame(160, 120, [colour](int, int) { return colour; });
}

std::size_t PixelOffset(int x, int row)
{
    return 54 + std::size_t(119 - row) * 480 + std::size_t(x) * 3;
}

}  // namespace zentrik::testing
