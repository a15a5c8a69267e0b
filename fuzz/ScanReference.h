#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tracking/VoteGrid.h"

namespace zentrik::fuzz {

struct ScanTarget {
    std::int64_t red, green, blue, tolerance;
};

// What ScanFrame should leave behind, worked out one pixel at a time from the
// rules as the tracker's users know them, with exact integer arithmetic.
struct ScanExpectation {
    std::int64_t pixels = 0;   // pixels the scan may read
    std::int64_t matches = 0;  // of those, within the tolerance
    std::int64_t voted = 0;    // matches drawn at a y that has a grid row
    std::uint64_t redTotal = 0, greenTotal = 0, blueTotal = 0;  // of the matches
    VoteGrid grid;
    // The pictures' pixels after the scan, row after row (0xAARRGGBB).
    std::vector<std::uint32_t> frame;
    std::vector<std::uint32_t> matchPicture;
};

// `frame` and `matchPicture` of `expected` must hold the pictures' pixels
// before the scan; the rest is filled in.
void ExpectScan(std::span<const std::uint8_t> buffer, std::int32_t size, const ScanTarget& target,
                int frameWidth, int frameHeight, int matchWidth, int matchHeight,
                ScanExpectation& expected);

// A whole-number total divided by a count, to the nearest whole number, a
// half going to the even neighbour.
std::int64_t RoundedMean(std::uint64_t total, std::int64_t count);

}  // namespace zentrik::fuzz
