#pragma once

#include <QImage>
#include <array>
#include <cstdint>

#include "tracking/GridGeometry.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

class QPainter;

namespace zentrik {
class PictureSurface;
}

namespace zentrik::recording {

// One cycle's frame as the tuner shows it and the web view serves it: the
// frame picture with every pixel that did not match dimmed (so that the
// matches stand out whatever the target's colour), and over it the vertical
// bands the matches are counted in, each with its count, the winning band
// framed. Plain images: it may be built and drawn on any thread.
struct CyclePicture {
    using BandCounts = std::array<std::int64_t, modImageProcess::kColumnRunCount>;

    QImage frame;
    QImage dimmed;  // the pixels that did not match, darkened; the others transparent
    BandCounts bands{};
    int winningBand = 0;  // 0: no band won (column 0 never does)
};

// The picture of a cycle drawn into `frame` and `matches` and decided with
// `decision` over `grid` (DecideOnFrame's), copied out of the surfaces.
CyclePicture CyclePictureOf(const PictureSurface& frame, const PictureSurface& matches,
                            const modImageProcess::FrameDecision& decision, const VoteGrid& grid);

// Draws the picture enlarged `scale` times (1 or more) from the painter's
// origin; without `matchesShown` the frame is not dimmed.
void DrawCyclePicture(QPainter& painter, const CyclePicture& picture, int scale,
                      bool matchesShown = true);

}  // namespace zentrik::recording
