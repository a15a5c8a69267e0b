#pragma once

// The scan's two ways through a buffer row, shared by ScanPixels.cpp (the
// row loop and the pixel path) and ScanVectors.cpp (whole rows at once).
// Internal to the tracking library.

#include <cstdint>

#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess::scan {

// What a run of rows adds up: the sums of the matched channels and their
// count.
struct Totals {
    std::uint64_t red = 0, green = 0, blue = 0;
    std::int64_t matched = 0;
};

// Where one buffer row goes: the rows of the two pictures it is drawn into
// (null when y lies outside one), how many of its pixels each shows, and its
// grid row (-1 when outside the grid).
struct RowTarget {
    std::uint32_t* frameRow = nullptr;
    int frameLimit = 0;
    std::uint32_t* matchRow = nullptr;
    int matchLimit = 0;
    // The match row still holds a cleared picture's marks: every pixel of
    // it is set, `matchBackground` where no mark goes (PictureSurface's
    // rowForMarks).
    bool matchRowWhole = false;
    std::uint32_t matchBackground = 0;
    int gridRow = -1;
};

#if defined(__x86_64__)
#define ZENTRIK_SCAN_VECTORS 1

// The target's bounds in the vector path's pixel lanes (blue, green, red, 0),
// clamped to 0..255; `none` when some channel's range misses 0..255, so that
// nothing can match.
struct LaneBounds {
    std::uint32_t low = 0, high = 0;
    bool none = false;
};

LaneBounds MakeLaneBounds(const ScanTarget& target);

// The widest vector path this processor has: the 32-pixel one (AVX2,
// POPCNT), the 16-pixel one (SSSE3, SSE4.1, POPCNT), or none. Checked once;
// the environment's ZENTRIK_SCAN_VECTORS=sse4.1 or =none holds the scan to
// a narrower one, so that each path can be tested on any machine.
enum class VectorPath { None, Sse41, Avx2 };
VectorPath ChosenVectorPath();

// A row of exactly 160 pixels that each picture either shows whole or not at
// all (to.frameLimit and to.matchLimit are 160 where the rows are set).
// Each returns the row's matches; the wide one needs VectorPath::Avx2.
std::int64_t ScanFullRowWithVectors(const std::uint8_t* row, const RowTarget& to,
                                    const LaneBounds& bounds, VoteGrid& grid, Totals& totals);
std::int64_t ScanFullRowWithWideVectors(const std::uint8_t* row, const RowTarget& to,
                                        const LaneBounds& bounds, VoteGrid& grid, Totals& totals);

#endif  // __x86_64__

}  // namespace zentrik::modImageProcess::scan
