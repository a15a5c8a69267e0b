#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tracking/modImageProcess.h"

namespace zentrik::serve {

// A cycle's grabbed picture (its FrameBuffer, size + 1 bytes) and the target
// it was scanned with: all the web view needs to draw it again, off the
// cycle's thread.
struct ServedFrame {
    std::vector<std::uint8_t> bytes;
    modImageProcess::ScanTarget read;
};

// The frame as the tuner draws it (recording::CyclePicture), `scale` times
// enlarged, as a JPEG file; empty when it cannot be encoded.
QByteArray CyclePictureJpeg(const ServedFrame& frame, int scale);

// The colour a pick at (x, y) takes, as a pick on the window's picture does:
// the pixel the frame's drawing put there, or the picture's background
// where it put none (the top row).
std::array<int, 3> PickedColour(const ServedFrame& frame, int x, int y);

}  // namespace zentrik::serve
