#include <algorithm>
#include <array>
#include <optional>

#include "tracking/GridGeometry.h"
#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/ScanRows.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

using scan::RowTarget;
using scan::Totals;

// For each channel value 0 to 255, 1 when it lies within target +/- tolerance
// (bounds inclusive, computed without overflow), else 0.
using ChannelTable = std::array<std::uint8_t, 256>;

ChannelTable MakeChannelTable(std::int32_t target, std::int32_t tolerance)
{
    const std::int64_t low = std::int64_t(target) - tolerance;
    const std::int64_t high = std::int64_t(target) + tolerance;
    ChannelTable table{};
    for (int v = 0; v < 256; ++v) {
        table[v] = (low <= v && v <= high) ? 1 : 0;
    }
    return table;
}

struct ChannelTables {
    ChannelTable red, green, blue;
};

// Any row: pixel by pixel, each write checked against the picture's width.
void ScanRowByPixel(const std::uint8_t* pixel, int rowPixels, const RowTarget& to,
                    const ChannelTables& ok, VoteGrid& grid, Totals& totals)
{
    const std::uint32_t mark = kMatchMark.argb();
    for (const ColumnRun& run : kColumnRuns) {
        if (run.begin >= rowPixels) {
            break;
        }
        const int end = std::min(run.end, rowPixels);
        std::uint32_t runMatches = 0;
        for (int x = run.begin; x < end; ++x, pixel += 3) {
            const std::uint32_t b = pixel[0], g = pixel[1], r = pixel[2];
            if (x < to.frameLimit) {
                to.frameRow[x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
            const std::uint32_t hit = ok.red[r] & ok.green[g] & ok.blue[b];
            const std::uint32_t mask = 0u - hit;
            totals.red += r & mask;
            totals.green += g & mask;
            totals.blue += b & mask;
            runMatches += hit;
            if (hit && x < to.matchLimit) {
                to.matchRow[x] = mark;
            }
        }
        totals.matched += runMatches;
        if (to.gridRow >= 0) {
            grid(run.column, to.gridRow) += std::int32_t(runMatches);
        }
    }
}

// (size - 54) / 3 to the nearest whole number, but never more pixels than the
// buffer holds bytes for.
std::int64_t PixelCount(std::span<const std::uint8_t> frameBuffer, std::int32_t size)
{
    const auto claimed = std::int64_t(RoundHalfEven((double(size) - kHeaderBytes) / 3.0));
    const std::int64_t available = frameBuffer.size() > std::size_t(kHeaderBytes)
                                       ? std::int64_t((frameBuffer.size() - kHeaderBytes) / 3)
                                       : 0;
    return std::min(claimed, available);
}

#if defined(ZENTRIK_SCAN_VECTORS)
// Whether a buffer row drawn at y is either not shown by the picture or shown
// whole, as the vector path needs.
bool ShowsAllOrNothing(const PictureSurface& picture, std::int64_t y)
{
    return y < 0 || y >= picture.height() || picture.width() >= kFrameWidth;
}
#endif

// Where a buffer row drawn at y goes. A row that the vector path sets whole
// in a picture exactly a frame row wide is taken without having a cleared
// picture's old content filled in first.
RowTarget RowTargetAt(std::int64_t y, int rowPixels, bool vectorRow, PictureSurface& frame,
                      PictureSurface& matches)
{
    RowTarget to;
    if (y >= 0 && y < frame.height()) {
        const bool whole = vectorRow && frame.width() == kFrameWidth;
        to.frameRow = whole ? frame.rowToOverwrite(int(y)) : frame.row(int(y));
        to.frameLimit = std::min(rowPixels, frame.width());
    }
    if (y >= 0 && y < matches.height()) {
        if (vectorRow && matches.width() == kFrameWidth) {
            const PictureSurface::MarkRow marks = matches.rowForMarks(int(y));
            to.matchRow = marks.pixels;
            to.matchRowWhole = marks.whole;
            to.matchBackground = matches.background().argb();
        } else {
            to.matchRow = matches.row(int(y));
        }
        to.matchLimit = std::min(rowPixels, matches.width());
    }
    to.gridRow = GridRowOf(y);
    return to;
}

}  // namespace

std::int64_t ScanPixels(std::span<const std::uint8_t> frameBuffer, std::int32_t size,
                        const ScanTarget& target, PictureSurface& frame, PictureSurface& matches,
                        VoteGrid& grid, double& redSum, double& greenSum, double& blueSum)
{
    // Made only when a row takes the pixel path: whole rows need no tables.
    std::optional<ChannelTables> ok;
#if defined(ZENTRIK_SCAN_VECTORS)
    const scan::LaneBounds bounds = scan::MakeLaneBounds(target);
    const scan::VectorPath path = scan::ChosenVectorPath();
#endif

    const std::int64_t pixelCount = PixelCount(frameBuffer, size);
    Totals totals;
    for (std::int64_t first = 0, bufferRow = 0; first < pixelCount;
         first += kFrameWidth, ++bufferRow) {
        const int rowPixels = int(std::min<std::int64_t>(kFrameWidth, pixelCount - first));
        const std::uint8_t* row = frameBuffer.data() + kHeaderBytes + 3 * first;
        const std::int64_t y = DrawnY(bufferRow);

#if defined(ZENTRIK_SCAN_VECTORS)
        const bool vectorRow = path != scan::VectorPath::None && rowPixels == kFrameWidth &&
                               ShowsAllOrNothing(frame, y) && ShowsAllOrNothing(matches, y);
        if (vectorRow) {
            const RowTarget to = RowTargetAt(y, rowPixels, true, frame, matches);
            const std::int64_t rowMatches =
                path == scan::VectorPath::Avx2
                    ? scan::ScanFullRowWithWideVectors(row, to, bounds, grid, totals)
                    : scan::ScanFullRowWithVectors(row, to, bounds, grid, totals);
            if (to.matchRow && rowMatches != 0) {
                matches.noteMarked(int(y));
            }
            continue;
        }
#endif
        const RowTarget to = RowTargetAt(y, rowPixels, false, frame, matches);
        if (!ok) {
            ok = ChannelTables{MakeChannelTable(target.red, target.tolerance),
                               MakeChannelTable(target.green, target.tolerance),
                               MakeChannelTable(target.blue, target.tolerance)};
        }
        ScanRowByPixel(row, rowPixels, to, *ok, grid, totals);
    }

    redSum += double(totals.red);
    greenSum += double(totals.green);
    blueSum += double(totals.blue);
    if (totals.matched != 0) {
        redSum = RoundHalfEven(redSum / double(totals.matched));
        greenSum = RoundHalfEven(greenSum / double(totals.matched));
        blueSum = RoundHalfEven(blueSum / double(totals.matched));
    }
    return totals.matched;
}

}  // namespace zentrik::modImageProcess
