/*
 * Keeps a picture's pixels and puts off the work of clearing them. Clearing only marks drawn rows
 * as stale, and a stale row is filled with the background once it is read or drawn into, so every
 * read here settles its rows first.
 */
#include "tracking/PictureSurface.h"

#include <algorithm>
#include <stdexcept>

namespace zentrik {

PictureSurface::PictureSurface(int width, int height, Rgb background)
    : width_(width), height_(height), background_(background)
{
    // Checked before the casts below, which would turn a negative size into a huge one.
    if (width < 0 || height < 0) {
        throw std::invalid_argument("picture surface: negative size");
    }
    pixels_.assign(std::size_t(width) * std::size_t(height), background.argb());
    rows_.assign(std::size_t(height), RowState::Blank);
}

std::int32_t PictureSurface::colourAt(int x, int y) const
{
    if (!contains(x, y)) {
        return -1;
    }
    settle(y);
    const std::uint32_t word = rowPixels(y)[x];
    const Rgb colour{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)};
    return colour.packed();
}

void PictureSurface::clear()
{
    // Blank rows already show the background and stale ones already await filling, so only drawn
    // rows change state.
    for (RowState& state : rows_) {
        if (state == RowState::Drawn) {
            state = RowState::Stale;
        }
    }
    present();
}

const std::uint32_t* PictureSurface::data() const
{
    for (int y = 0; y < height_; ++y) {
        settle(y);
    }
    return pixels_.data();
}

void PictureSurface::fillRow(int y) const
{
    std::fill_n(rowPixels(y), std::size_t(width_), background_.argb());
    rows_[std::size_t(y)] = RowState::Blank;
}

void PictureSurface::present() const
{
    if (onPresent_) {
        onPresent_();
    }
}

}  // namespace zentrik
