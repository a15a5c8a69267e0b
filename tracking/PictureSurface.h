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
            row(y)[x] = colour.argb();
        }
    }

    // The colour shown at (x, y) as red + 256 * green + 65536 * blue, or -1
    // for a point outside the drawing area.
    std::int32_t colourAt(int x, int y) const;

    // Shows the whole area in the background colour and presents it. Costs
    // only the rows drawn since the last clear: they are filled when next
    // read or drawn into, unless a writer sets them whole first.
    void clear();

    // Tells the viewer that the picture is complete and may be shown.
    void present() const;
    void setPresentHandler(std::function<void()> handler) { onPresent_ = std::move(handler); }

    // Row y's pixels, 0xAARRGGBB words (the layout of QImage::Format_RGB32),
    // for a writer that may set any of them; y must lie inside the area.
    std::uint32_t* row(int y)
    {
        settle(y);
        rows_[std::size_t(y)] = RowState::Drawn;
        return rowPixels(y);
    }

    // Row y for a writer that sets every pixel of it before the picture is
    // read again: a cleared row is not filled first.
    std::uint32_t* rowToOverwrite(int y)
    {
        rows_[std::size_t(y)] = RowState::Drawn;
        return rowPixels(y);
    }

    // Row y for a writer that puts marks on the background. When `whole` is
    // set the row still holds what was drawn before the last clear, and the
    // writer must set every pixel of it, the background where it puts no
    // mark; otherwise it sets only its marks. Either way it then calls
    // noteMarked(y) if it put any.
    struct MarkRow {
        std::uint32_t* pixels;
        bool whole;
    };
    MarkRow rowForMarks(int y)
    {
        const bool whole = rows_[std::size_t(y)] == RowState::Stale;
        if (whole) {
            rows_[std::size_t(y)] = RowState::Blank;
        }
        return {rowPixels(y), whole};
    }
    void noteMarked(int y) { rows_[std::size_t(y)] = RowState::Drawn; }

    // All the pixels, row after row; for the viewer, after present().
    const std::uint32_t* data() const;

    bool contains(int x, int y) const
    {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }

private:
    // Blank: every pixel is the background. Drawn: anything may have been
    // drawn. Stale: cleared, but the pixels are still those drawn before;
    // the row is filled with the background before it is read or drawn into.
    enum class RowState : std::uint8_t { Blank, Drawn, Stale };

    std::uint32_t* rowPixels(int y) const
    {
        return pixels_.data() + std::size_t(y) * std::size_t(width_);
    }
    void settle(int y) const
    {
        if (rows_[std::size_t(y)] == RowState::Stale) {
            fillRow(y);
        }
    }
    void fillRow(int y) const;

    int width_;
    int height_;
    Rgb background_;
    // Filling a stale row leaves the picture as it is shown, so readers may.
    mutable std::vector<std::uint32_t> pixels_;
    mutable std::vector<RowState> rows_;
    std::function<void()> onPresent_;
};

}  // namespace zentrik
