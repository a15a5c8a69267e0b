#include "tracking/PictureSurface.h"

#include <algorithm>
#include <stdexcept>

namespace zentrik {

PictureSurface::PictureSurface(int width, int height, Rgb background)
    : width_(width), height_(height), background_(background)
{
    if (width < 0 || height < 0) {
        throw std::invalid_argument("picture surface: negative size");
    }
    pixels_.assign(std::size_t(width) * std::size_t(height), background.argb());
}

std::int32_t PictureSurface::colourAt(int x, int y) const
{
    if (!contains(x, y)) {
        return -1;
    }
    const std::uint32_t word = pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    const Rgb colour{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)};
    return colour.packed();
}

void PictureSurface::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), background_.argb());
    present();
}

void PictureSurface::present() const
{
    if (onPresent_) {
        onPresent_();
    }
}

}  // namespace zentrik
