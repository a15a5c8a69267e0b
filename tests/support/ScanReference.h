#pragma once

// The scan's rules read plainly, one pixel at a time, in exact integer
// arithmetic: what ScanPixels and ChooseDirection must leave behind. The
// scan's fast paths are checked against it by tst_scan_reference, the fuzz
// target fuzz_scan_frame and scan_bench's output check. It works out the
// grid on its own, without tracking/GridGeometry.h.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tracking/PictureSurface.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

namespace zentrik::testing {

struct ScanExpectation {
    ScanExpectation(const PictureSurface& frameBefore, const PictureSurface& matchesBefore)
        : frame(frameBefore), matchPicture(matchesBefore)
    {
    }

    std::int64_t pixels = 0;   // pixels the scan may read
    std::int64_t matches = 0;  // of those, within the tolerance
    std::int64_t voted = 0;    // matches drawn at a y that has a grid row
    std::uint64_t redTotal = 0, greenTotal = 0, blueTotal = 0;  // of the matches
    // The sums after a scan that found them at 0: the matches' rounded
    // means, or 0 when nothing matched.
    std::int64_t meanRed = 0, meanGreen = 0, meanBlue = 0;
    VoteGrid grid;
    PictureSurface frame;         // the frame picture after the scan
    PictureSurface matchPicture;  // the match picture after the scan
};

// `frame` and `matches` are the pictures as the scan finds them.
ScanExpectation ExpectScan(std::span<const std::uint8_t> buffer, std::int32_t size,
                           const modImageProcess::ScanTarget& target, const PictureSurface& frame,
                           const PictureSurface& matches);

// What ChooseDirection makes of a scanned grid: the grid with each column's
// total in its row 0 (columns 1 to 18), and the direction.
struct DecisionExpectation {
    VoteGrid grid;
    Direction direction = kNothingFound;
};

DecisionExpectation ExpectDecision(const VoteGrid& scanned);

// Empty when the scan's outputs, its sums having started at 0, are what
// `expected` says; otherwise what differs, the first few.
std::string CompareScan(const ScanExpectation& expected, std::int64_t matches, const VoteGrid& grid,
                        double red, double green, double blue, const PictureSurface& frame,
                        const PictureSurface& matchPicture);

// Empty when both grids hold the same counts, else the first cell that
// differs.
std::string CompareGrids(const VoteGrid& got, const VoteGrid& expected);

// Empty when both pictures have the same size and pixels, else the first
// point that differs.
std::string ComparePictures(const PictureSurface& got, const PictureSurface& expected);

}  // namespace zentrik::testing
