#pragma once

#include <array>

#include "tracking/NumberText.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

// Where the frame's pixels land: the y each buffer row is drawn at, and the
// VoteGrid cell a pixel drawn at (x, y) counts in. The scan's fast paths and
// the benchmark's peer take the grid from here; the plain reading of the
// rules in tests/support works it out pixel by pixel on its own.
namespace zentrik::modImageProcess {

// Buffer row r (the image's rows run bottom-up) is drawn at y = 120 - r: 120
// down to 1 for a frame of 120 rows, never at 0.
constexpr std::int64_t DrawnY(std::int64_t bufferRow)
{
    return kFrameHeight - bufferRow;
}

// The grid column of x (0 to 159): x / 10, rounded. Only columns 0 to 16 are
// reached.
constexpr int GridColumnOf(int x)
{
    return int(RoundedQuotient(x, 10));
}

// The grid row of a pixel drawn at y: y / 7, rounded; -1 when that row lies
// outside the grid (frames taller than 120 rows reach y <= -4).
constexpr int GridRowOf(std::int64_t y)
{
    const std::int64_t row = RoundedQuotient(y, 7);
    return row >= 0 && row < VoteGrid::kSize ? int(row) : -1;
}

// A run of x positions that share a grid column. The rounding makes the runs
// unequal: 6, 9, 11, 9, 11, ... 9, 5 pixels wide.
struct ColumnRun {
    int begin, end, column;  // x in [begin, end)
};

inline constexpr int kColumnRunCount = GridColumnOf(kFrameWidth - 1) + 1;

constexpr std::array<ColumnRun, kColumnRunCount> MakeColumnRuns()
{
    std::array<ColumnRun, kColumnRunCount> runs{};
    int x = 0;
    for (ColumnRun& run : runs) {
        run.begin = x;
        run.column = GridColumnOf(x);
        while (x < kFrameWidth && GridColumnOf(x) == run.column) {
            ++x;
        }
        run.end = x;
    }
    return runs;
}

// The columns in order of x, column i in entry i.
inline constexpr std::array<ColumnRun, kColumnRunCount> kColumnRuns = MakeColumnRuns();
static_assert(kColumnRuns.front().end == 6 && kColumnRuns[1].end == 15);
static_assert(kColumnRuns.back().end == kFrameWidth && kColumnRuns.back().column == 16);

}  // namespace zentrik::modImageProcess
