#include <algorithm>
#include <array>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    int gridRow = -1;
};

// Any row: pixel by pixel, each write checked against the picture's width.
void ScanRowByPixel(const std::uint8_t* pixel, int rowPixels, const RowTarget& to,
                    const ChannelTable& redOk, const ChannelTable& greenOk,
                    const ChannelTable& blueOk, VoteGrid& grid, Totals& totals)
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
            const std::uint32_t hit = redOk[r] & greenOk[g] & blueOk[b];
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

#if defined(__x86_64__)
#define ZENTRIK_SCAN_VECTORS 1

// A full row of 160 pixels shown whole, 16 pixels (48 bytes) at a time, with
// the SSSE3, SSE4.1 and POPCNT instructions that every x86-64 processor of
// the last fifteen years has (checked at run time). Each group of 4 pixels
// is spread into 32-bit lanes (blue, green, red, 0): the frame picture's
// words come from them, and one comparison per lane tests all three
// channels at once, giving a lane mask that selects what the sums, the
// count, the marks and the grid take. No branch depends on a pixel.
constexpr int kChunkPixels = 16;
constexpr int kChunksPerRow = kFrameWidth / kChunkPixels;

// The grid columns a chunk's pixels fall in: at most three per chunk.
struct ChunkColumns {
    struct Part {
        int column = 0;
        unsigned bits = 0;  // bit i: the chunk's pixel i lies in this column
    };
    std::array<Part, 3> parts{};
    int count = 0;
};

constexpr auto MakeChunkColumns()
{
    std::array<ChunkColumns, kChunksPerRow> chunks{};
    for (int c = 0; c < kChunksPerRow; ++c) {
        ChunkColumns& chunk = chunks[c];
        for (int i = 0; i < kChunkPixels; ++i) {
            const int column = ColumnOf(c * kChunkPixels + i);
            if (chunk.count == 0 || chunk.parts[chunk.count - 1].column != column) {
                chunk.parts[chunk.count++].column = column;
            }
            chunk.parts[chunk.count - 1].bits |= 1u << i;
        }
    }
    return chunks;
}

constexpr auto kChunkColumns = MakeChunkColumns();

// The target's bounds in a pixel lane's layout, clamped to 0..255; `none`
// when some channel's range misses 0..255, so nothing can match.
struct LaneBounds {
    std::uint32_t low = 0, high = 0;
    bool none = false;
};

LaneBounds MakeLaneBounds(const Target& target)
{
    const std::int32_t targets[3] = {target.blue, target.green, target.red};  // lane byte order
    LaneBounds bounds;
    for (int ch = 0; ch < 3; ++ch) {
        const std::int64_t lo = std::int64_t(targets[ch]) - target.tolerance;
        const std::int64_t hi = std::int64_t(targets[ch]) + target.tolerance;
        bounds.none = bounds.none || hi < 0 || lo > 255 || lo > hi;
        bounds.low |= std::uint32_t(std::clamp<std::int64_t>(lo, 0, 255)) << (8 * ch);
        bounds.high |= std::uint32_t(std::clamp<std::int64_t>(hi, 0, 255)) << (8 * ch);
    }
    return bounds;
}

bool HasScanVectors()
{
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                            __builtin_cpu_supports("popcnt");
    return has;
}

__attribute__((target("ssse3,sse4.1,popcnt"))) void ScanFullRowWithVectors(const std::uint8_t* row,
                                                                           const RowTarget& to,
                                                                           const LaneBounds& bounds,
                                                                           VoteGrid& grid,
                                                                           Totals& totals)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i mark = _mm_set1_epi32(int(kMatchMark.argb()));
    const __m128i low = _mm_set1_epi32(int(bounds.low));
    const __m128i high = _mm_set1_epi32(int(bounds.high));
    const __m128i zero = _mm_setzero_si128();

    // Locals, so that the compiler need not reload them after every store
    // into the pictures.
    std::uint32_t* const frameRow = to.frameRow;
    std::uint32_t* const matchRow = to.matchRow;
    const bool none = bounds.none;
    std::int64_t matched = 0;

    // The matched channels, widened to 16 bits: lanes 0, 4 hold blue, 1, 5
    // green, 2, 6 red. A row adds at most 20 pixels of 255 to a lane.
    __m128i sums = zero;
    std::int32_t columnMatches[VoteGrid::kSize] = {};

    for (int c = 0; c < kChunksPerRow; ++c) {
        const std::uint8_t* chunk = row + 3 * kChunkPixels * c;
        const int x0 = kChunkPixels * c;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 32));
        const __m128i lanes[4] = {
            _mm_shuffle_epi8(v0, spread),
            _mm_shuffle_epi8(_mm_alignr_epi8(v1, v0, 12), spread),
            _mm_shuffle_epi8(_mm_alignr_epi8(v2, v1, 8), spread),
            _mm_shuffle_epi8(_mm_srli_si128(v2, 4), spread),
        };
        if (frameRow) {
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(frameRow + x0 + 4 * g),
                                 _mm_or_si128(lanes[g], opaque));
            }
        }
        if (none) {
            continue;
        }

        // A lane matches when clamping it into the bounds changes none of
        // its bytes (the fourth byte is 0 in the lane and in both bounds).
        __m128i match[4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            match[g] = _mm_cmpeq_epi32(_mm_max_epu8(_mm_min_epu8(lanes[g], high), low), lanes[g]);
        }
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(
            _mm_packs_epi32(match[0], match[1]), _mm_packs_epi32(match[2], match[3]))));
        if (hits == 0) {
            continue;
        }

#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            const __m128i taken = _mm_and_si128(lanes[g], match[g]);
            sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(taken, zero));
            sums = _mm_add_epi16(sums, _mm_unpackhi_epi8(taken, zero));
            if (matchRow) {
                auto* out = reinterpret_cast<__m128i*>(matchRow + x0 + 4 * g);
                _mm_storeu_si128(out, _mm_blendv_epi8(_mm_loadu_si128(out), mark, match[g]));
            }
        }
        matched += __builtin_popcount(hits);
        const ChunkColumns& columns = kChunkColumns[c];
        for (int p = 0; p < columns.count; ++p) {
            columnMatches[columns.parts[p].column] +=
                __builtin_popcount(hits & columns.parts[p].bits);
        }
    }

    totals.matched += matched;
    alignas(16) std::uint16_t lane[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), sums);
    totals.blue += std::uint64_t(lane[0]) + lane[4];
    totals.green += std::uint64_t(lane[1]) + lane[5];
    totals.red += std::uint64_t(lane[2]) + lane[6];
    if (to.gridRow >= 0) {
        for (int column = 0; column < VoteGrid::kSize; ++column) {
            grid(column, to.gridRow) += columnMatches[column];
        }
    }
}

#endif  // __x86_64__

}  // namespace

std::int64_t ScanFrame(PictureSurface& frame, PictureSurface& matches,
                       std::span<const std::uint8_t> frameBuffer, std::int32_t size, VoteGrid& grid,
                       double& redSum, double& greenSum, double& blueSum, CycleWindow& window)
{
    const Target target = ReadTarget(window);
    const ChannelTable redOk = MakeChannelTable(target.red, target.tolerance);
    const ChannelTable greenOk = MakeChannelTable(target.green, target.tolerance);
    const ChannelTable blueOk = MakeChannelTable(target.blue, target.tolerance);
#if defined(ZENTRIK_SCAN_VECTORS)
    const LaneBounds bounds = MakeLaneBounds(target);
    const bool vectors = HasScanVectors();
#endif

    // (size - 54) / 3 to the nearest whole number, but never more pixels than
    // the buffer holds bytes for.
    std::int64_t pixelCount = std::int64_t(RoundHalfEven((double(size) - kHeaderBytes) / 3.0));
    const std::int64_t available = frameBuffer.size() > std::size_t(kHeaderBytes)
                                       ? std::int64_t((frameBuffer.size() - kHeaderBytes) / 3)
                                       : 0;
    pixelCount = std::min(pixelCount, available);

    Totals totals;
    // Buffer row r (the image's rows run bottom-up) is drawn at y = 120 - r:
    // 120 down to 1 for a 120-row frame.
    int y = kFrameHeight;
    for (std::int64_t first = 0; first < pixelCount; first += kFrameWidth, --y) {
        const int rowPixels = int(std::min<std::int64_t>(kFrameWidth, pixelCount - first));
        const std::uint8_t* row = frameBuffer.data() + kHeaderBytes + 3 * first;

        RowTarget to;
        if (y >= 0 && y < frame.height()) {
            to.frameRow = frame.row(y);
            to.frameLimit = std::min(rowPixels, frame.width());
        }
        if (y >= 0 && y < matches.height()) {
            to.matchRow = matches.row(y);
            to.matchLimit = std::min(rowPixels, matches.width());
        }
        const int gridRow = int(RoundHalfEven(y / 7.0));
        to.gridRow = gridRow >= 0 && gridRow < VoteGrid::kSize ? gridRow : -1;

#if defined(ZENTRIK_SCAN_VECTORS)
        const bool wholeRow = vectors && rowPixels == kFrameWidth &&
                              (!to.frameRow || to.frameLimit == kFrameWidth) &&
                              (!to.matchRow || to.matchLimit == kFrameWidth);
        if (wholeRow) {
            ScanFullRowWithVectors(row, to, bounds, grid, totals);
            continue;
        }
#endif
        ScanRowByPixel(row, rowPixels, to, redOk, greenOk, blueOk, grid, totals);
    }

    redSum += double(totals.red);
    greenSum += double(totals.green);
    blueSum += double(totals.blue);
    if (totals.matched != 0) {
        redSum = RoundHalfEven(redSum / double(totals.matched));
        greenSum = RoundHalfEven(greenSum / double(totals.matched));
        blueSum = RoundHalfEven(blueSum / double(totals.matched));
    }
    frame.present();
    matches.present();
    return totals.matched;
}

}  // namespace zentrik::modImageProcess
