#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracking/Colour.h"

namespace zentrik {

// The drawing area of a picture box: a pixel buffer of the box's size that
// drawing writes straight into. Coordinates are pixels from the top-left
// corner, y growing downwards.
//
// Ownership: the surface owns its pixels. Whoever shows them (a widget)
// reads them from data() on the thread that draws, only after present() has
// told it a picture is complete, and never keeps the pointer across a call
// that draws.
class PictureSurface {
public:
    PictureSurface(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb background() const { return background_; }

    // Sets one point; a point outside the drawing area is not shown.
    void setPoint(int x, int y, Rgb colour)
    {
        if (contains(x, y)) {
            pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = colour.argb();
        }
    }

    // The colour shown at (x, y) as red + 256 * green + 65536 * blue, or -1
    // for a point outside the drawing area.
    std::int32_t colourAt(int x, int y) const;

    // Fills the whole area with the background colour and presents it.
    void clear();

    // Tells the viewer that the picture is complete and may be shown.
    void present() const;
    void setPresentHandler(std::function<void()> handler) { onPresent_ = std::move(handler); }

    // Row y's pixels, 0xAARRGGBB words (the layout of QImage::Format_RGB32);
    // y must lie inside the area.
    std::uint32_t* row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const std::uint32_t* data() const { return pixels_.data(); }

    bool contains(int x, int y) const
    {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }

private:
    int width_;
    int height_;
    Rgb background_;
    std::vector<std::uint32_t> pixels_;
    std::function<void()> onPresent_;
};

}  // namespace zentrik
