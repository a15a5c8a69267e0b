#pragma once

#include <array>
#include <cstdint>

namespace zentrik {

// Matched pixels per cell of a 19 x 19 grid laid over the frame, indexed
// (column, row) from 0 to 18. The column comes from a pixel's x, the row from
// the y it is drawn at.
struct VoteGrid {
    static constexpr int kSize = 19;

    std::array<std::array<std::int32_t, kSize>, kSize> cells{};  // [column][row]

    std::int32_t& operator()(int column, int row) { return cells[column][row]; }
    std::int32_t operator()(int column, int row) const { return cells[column][row]; }
};

// The steering value: the winning column - 8 (-7 to 8), or -10 when nothing
// was found. -1, 0 and 1 keep the course, 2 and above turn right, -2 and
// below turn left.
using Direction = std::int16_t;
inline constexpr Direction kNothingFound = -10;

}  // namespace zentrik
