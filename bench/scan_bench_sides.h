#pragma once

// The two sides scan_bench times on the same frame. Ours: the cycle's reset
// of the pictures, grid and sums (OursState::reset, timed with it), the scan's core,
// ScanPixels, then ChooseDirection's decision without the acting part
// (TotalColumns, WinningDirection). The peer: the same work done with OpenCV
// (cv::inRange for the match mask, the match count per column band, the
// masked mean, and the copy of the frame into a display image), taking the
// grid's column runs from tracking/GridGeometry.h and the winner from
// WinningDirection. Each returns what the output check looks at.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/scan_bench_frames.h"
#include "tracking/PictureSurface.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

namespace zentrik::bench {

inline constexpr Rgb kBackground{0, 0, 0};

struct ScanOutcome {
    std::int64_t matches = 0;
    double red = 0, green = 0, blue = 0;    // mean colour of the matches
    modImageProcess::ColumnTotals bands{};  // band 0 is not compared
    Direction direction = kNothingFound;
};

// Our side's pictures, grid and sums, as a cycle starts with them.
struct OursState {
    PictureSurface frame{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, kBackground};
    PictureSurface matches = frame;
    VoteGrid grid;
    double red = 0, green = 0, blue = 0;

    void reset();
};

// The peer's buffers, made once: OpenCV reuses a destination of the right
// size and type, so the timed calls allocate no image.
struct OpenCvState {
    OpenCvState();

    cv::Mat mask;
    cv::Mat flipped;
    cv::Mat columnSums;
    std::vector<std::uint32_t> displayPixels;
    // 0xFFRRGGBB words are B, G, R, A bytes on this little-endian machine.
    cv::Mat display;
};

ScanOutcome RunOurs(const Frame& frame, const modImageProcess::ScanTarget& target,
                    OursState& state);
ScanOutcome RunOpenCv(const Frame& frame, const modImageProcess::ScanTarget& target,
                      OpenCvState& state);

}  // namespace zentrik::bench
