#include <algorithm>
#include <array>
#include <string>

#include "tracking/CycleErrors.h"
#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

struct Target {
    std::int32_t red, green, blue, tolerance;
};

// Reads the four target fields once, before anything is drawn. Marks every
// field that is not a number and clears the marks of the others.
Target ReadTarget(CycleWindow& window)
{
    constexpr TargetField kOrder[] = {TargetField::RED, TargetField::GREEN, TargetField::BLUE,
                                      TargetField::BUF};
    std::int32_t values[4] = {};
    std::string problems;
    for (int i = 0; i < 4; ++i) {
        const std::string text = window.fieldText(kOrder[i]);
        const auto value = ParseWholeNumber(text);
        window.setFieldMarked(kOrder[i], !value);
        if (value) {
            values[i] = *value;
            continue;
        }
        if (!problems.empty()) {
            problems += "; ";
        }
        problems += std::string("target field ") + TargetFieldName(kOrder[i]) + " holds \"" + text +
                    "\", not a whole number in the 32-bit range";
    }
    if (!problems.empty()) {
        throw FieldError(problems);
    }
    return {values[0], values[1], values[2], values[3]};
}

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

// A run of x positions that share a grid column: x / 10 rounded half to even,
// so the runs are 6, 9, 11, 9, 11, ... wide.
struct ColumnRun {
    int begin, end, column;  // x in [begin, end)
};

constexpr int ColumnOf(int x)
{
    const int q = x / 10, r = x % 10;
    return q + ((r > 5 || (r == 5 && q % 2 == 1)) ? 1 : 0);
}

constexpr auto MakeColumnRuns()
{
    std::array<ColumnRun, ColumnOf(kFrameWidth - 1) + 1> runs{};
    int x = 0;
    for (auto& run : runs) {
        run.begin = x;
        run.column = ColumnOf(x);
        while (x < kFrameWidth && ColumnOf(x) == run.column) {
            ++x;
        }
        run.end = x;
    }
    return runs;
}

constexpr auto kColumnRuns = MakeColumnRuns();
static_assert(kColumnRuns.back().end == kFrameWidth && kColumnRuns.back().column == 16);

}  // namespace

std::int64_t ScanFrame(PictureSurface& frame, PictureSurface& matches,
                       std::span<const std::uint8_t> frameBuffer, std::int32_t size, VoteGrid& grid,
                       double& redSum, double& greenSum, double& blueSum, CycleWindow& window)
{
    const Target target = ReadTarget(window);
    const ChannelTable redOk = MakeChannelTable(target.red, target.tolerance);
    const ChannelTable greenOk = MakeChannelTable(target.green, target.tolerance);
    const ChannelTable blueOk = MakeChannelTable(target.blue, target.tolerance);

    // (size - 54) / 3 to the nearest whole number, but never more pixels than
    // the buffer holds bytes for.
    std::int64_t pixelCount = std::int64_t(RoundHalfEven((double(size) - kHeaderBytes) / 3.0));
    const std::int64_t available =
        frameBuffer.size() > std::size_t(kHeaderBytes)
            ? std::int64_t((frameBuffer.size() - kHeaderBytes) / 3)
            : 0;
    pixelCount = std::min(pixelCount, available);

    const std::uint8_t* const bytes = frameBuffer.data();
    const std::uint32_t mark = kMatchMark.argb();
    std::uint64_t sumR = 0, sumG = 0, sumB = 0;
    std::int64_t matched = 0;

    // Buffer row `bufferRow` (the image's rows run bottom-up) is drawn at
    // y = 120 - bufferRow: 120 down to 1 for a 120-row frame.
    int y = kFrameHeight;
    for (std::int64_t first = 0; first < pixelCount; first += kFrameWidth, --y) {
        const int rowPixels = int(std::min<std::int64_t>(kFrameWidth, pixelCount - first));
        const std::uint8_t* pixel = bytes + kHeaderBytes + 3 * first;

        std::uint32_t* frameRow = nullptr;
        int frameLimit = 0;
        if (y >= 0 && y < frame.height()) {
            frameRow = frame.row(y);
            frameLimit = std::min(rowPixels, frame.width());
        }
        std::uint32_t* matchRow = nullptr;
        int matchLimit = 0;
        if (y >= 0 && y < matches.height()) {
            matchRow = matches.row(y);
            matchLimit = std::min(rowPixels, matches.width());
        }
        const int gridRow = int(RoundHalfEven(y / 7.0));
        const bool voted = gridRow >= 0 && gridRow < VoteGrid::kSize;

        for (const ColumnRun& run : kColumnRuns) {
            if (run.begin >= rowPixels) {
                break;
            }
            const int end = std::min(run.end, rowPixels);
            std::uint32_t runMatches = 0;
            for (int x = run.begin; x < end; ++x, pixel += 3) {
                const std::uint32_t b = pixel[0], g = pixel[1], r = pixel[2];
                if (x < frameLimit) {
                    frameRow[x] = 0xFF000000u | r << 16 | g << 8 | b;
                }
                const std::uint32_t hit = redOk[r] & greenOk[g] & blueOk[b];
                const std::uint32_t mask = 0u - hit;
                sumR += r & mask;
                sumG += g & mask;
                sumB += b & mask;
                runMatches += hit;
                if (x < matchLimit) {
                    matchRow[x] = hit ? mark : matchRow[x];
                }
            }
            matched += runMatches;
            if (voted) {
                grid(run.column, gridRow) += std::int32_t(runMatches);
            }
        }
    }

    redSum += double(sumR);
    greenSum += double(sumG);
    blueSum += double(sumB);
    if (matched != 0) {
        redSum = RoundHalfEven(redSum / double(matched));
        greenSum = RoundHalfEven(greenSum / double(matched));
        blueSum = RoundHalfEven(blueSum / double(matched));
    }
    frame.present();
    matches.present();
    return matched;
}

}  // namespace zentrik::modImageProcess
