// The scan's vector path: a full row of 160 pixels shown whole, 16 pixels
// (48 bytes) at a time, with the SSSE3, SSE4.1 and POPCNT instructions that
// every x86-64 processor of the last fifteen years has (checked at run time).
// Each group of 4 pixels is spread into 32-bit lanes (blue, green, red, 0):
// the frame picture's words come from them, and one comparison per lane
// tests all three channels at once, giving a lane mask that selects what the
// sums, the count, the marks and the grid take. No branch depends on a pixel.

#include "tracking/ScanRows.h"

#if defined(ZENTRIK_SCAN_VECTORS)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "tracking/GridGeometry.h"

#define ZENTRIK_SCAN_TARGET __attribute__((target("ssse3,sse4.1,popcnt")))
// The steps of a row, each written out where the row needs it.
#define ZENTRIK_SCAN_STEP [[gnu::always_inline]] inline ZENTRIK_SCAN_TARGET

namespace zentrik::modImageProcess::scan {

namespace {

constexpr int kChunkPixels = 16;
constexpr int kChunksPerRow = kFrameWidth / kChunkPixels;
static_assert(kFrameWidth % kChunkPixels == 0);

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
            const int column = GridColumnOf(c * kChunkPixels + i);
            if (chunk.count == 0 || chunk.parts[chunk.count - 1].column != column) {
                chunk.parts[chunk.count++].column = column;
            }
            chunk.parts[chunk.count - 1].bits |= 1u << i;
        }
    }
    return chunks;
}

constexpr auto kChunkColumns = MakeChunkColumns();

// A chunk's 16 pixels as four lanes of 4 pixels each.
struct Lanes {
    __m128i lane[4];
};

ZENTRIK_SCAN_STEP Lanes SpreadChunk(const std::uint8_t* chunk)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 32));
    return {{
        _mm_shuffle_epi8(v0, spread),
        _mm_shuffle_epi8(_mm_alignr_epi8(v1, v0, 12), spread),
        _mm_shuffle_epi8(_mm_alignr_epi8(v2, v1, 8), spread),
        _mm_shuffle_epi8(_mm_srli_si128(v2, 4), spread),
    }};
}

// The frame picture's words: the lanes with an opaque fourth byte.
ZENTRIK_SCAN_STEP void DrawChunk(const Lanes& pixels, std::uint32_t* out)
{
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                         _mm_or_si128(pixels.lane[g], opaque));
    }
}

// A lane matches when clamping it into the bounds changes none of its bytes
// (the fourth byte is 0 in the lane and in both bounds). Returns the lane
// masks, and bit i of `hits` set when the chunk's pixel i matches.
ZENTRIK_SCAN_STEP Lanes MatchChunk(const Lanes& pixels, __m128i low, __m128i high, unsigned& hits)
{
    Lanes match;
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        match.lane[g] =
            _mm_cmpeq_epi32(_mm_max_epu8(_mm_min_epu8(pixels.lane[g], high), low), pixels.lane[g]);
    }
    hits =
        unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(match.lane[0], match.lane[1]),
                                                   _mm_packs_epi32(match.lane[2], match.lane[3]))));
    return match;
}

// Adds the matched channels into `sums` (16-bit lanes: 0 and 4 blue, 1 and 5
// green, 2 and 6 red) and marks the matches in the match picture's row,
// when it is shown: over what the row holds, or when `whole` over `base`,
// the background.
ZENTRIK_SCAN_STEP void TakeMatches(const Lanes& pixels, const Lanes& match, __m128i& sums,
                                   std::uint32_t* marks, bool whole, __m128i base)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i mark = _mm_set1_epi32(int(kMatchMark.argb()));
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        const __m128i taken = _mm_and_si128(pixels.lane[g], match.lane[g]);
        sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(taken, zero));
        sums = _mm_add_epi16(sums, _mm_unpackhi_epi8(taken, zero));
        if (marks) {
            auto* out = reinterpret_cast<__m128i*>(marks + 4 * g);
            const __m128i under = whole ? base : _mm_loadu_si128(out);
            _mm_storeu_si128(out, _mm_blendv_epi8(under, mark, match.lane[g]));
        }
    }
}

ZENTRIK_SCAN_STEP void CountColumns(unsigned hits, const ChunkColumns& columns,
                                    std::int32_t* columnMatches)
{
    for (int p = 0; p < columns.count; ++p) {
        columnMatches[columns.parts[p].column] += __builtin_popcount(hits & columns.parts[p].bits);
    }
}

ZENTRIK_SCAN_STEP void AddRow(__m128i sums, std::int64_t matched, const std::int32_t* columnMatches,
                              int gridRow, VoteGrid& grid, Totals& totals)
{
    totals.matched += matched;
    alignas(16) std::uint16_t lane[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), sums);
    totals.blue += std::uint64_t(lane[0]) + lane[4];
    totals.green += std::uint64_t(lane[1]) + lane[5];
    totals.red += std::uint64_t(lane[2]) + lane[6];
    if (gridRow >= 0) {
        for (int column = 0; column < VoteGrid::kSize; ++column) {
            grid(column, gridRow) += columnMatches[column];
        }
    }
}

// One row. A match row set whole takes a store on every chunk, so that row
// needs no branch on the chunk's matches, which scattered matches make
// unpredictable; otherwise chunks without a match are passed over.
template <bool kWhole>
ZENTRIK_SCAN_STEP std::int64_t ScanRow(const std::uint8_t* row, const RowTarget& to,
                                       const LaneBounds& bounds, VoteGrid& grid, Totals& totals)
{
    const __m128i low = _mm_set1_epi32(int(bounds.low));
    const __m128i high = _mm_set1_epi32(int(bounds.high));
    const __m128i base = _mm_set1_epi32(int(to.matchBackground));
    // Locals, so that the compiler need not reload them after every store
    // into the pictures.
    std::uint32_t* const frameRow = to.frameRow;
    std::uint32_t* const matchRow = to.matchRow;
    const bool none = bounds.none;

    // A row adds at most 20 pixels of 255 to a 16-bit lane of the sums.
    __m128i sums = _mm_setzero_si128();
    std::int64_t matched = 0;
    std::int32_t columnMatches[VoteGrid::kSize] = {};

    for (int c = 0; c < kChunksPerRow; ++c) {
        const int x0 = kChunkPixels * c;
        const Lanes pixels = SpreadChunk(row + 3 * x0);
        if (frameRow) {
            DrawChunk(pixels, frameRow + x0);
        }
        unsigned hits = 0;
        const Lanes match = none ? Lanes{} : MatchChunk(pixels, low, high, hits);
        if (!kWhole && hits == 0) {
            continue;
        }
        TakeMatches(pixels, match, sums, matchRow ? matchRow + x0 : nullptr, kWhole, base);
        matched += __builtin_popcount(hits);
        CountColumns(hits, kChunkColumns[c], columnMatches);
    }
    AddRow(sums, matched, columnMatches, to.gridRow, grid, totals);
    return matched;
}

}  // namespace

LaneBounds MakeLaneBounds(const ScanTarget& target)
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

VectorPath ChosenVectorPath()
{
    static const VectorPath path = [] {
        const char* limit = std::getenv("ZENTRIK_SCAN_VECTORS");
        const std::string_view asked = limit ? limit : "";
        const bool narrow = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                            __builtin_cpu_supports("popcnt");
        if (!narrow || asked == "none") {
            return VectorPath::None;
        }
        if (!__builtin_cpu_supports("avx2") || asked == "sse4.1") {
            return VectorPath::Sse41;
        }
        return VectorPath::Avx2;
    }();
    return path;
}

ZENTRIK_SCAN_TARGET std::int64_t ScanFullRowWithVectors(const std::uint8_t* row,
                                                        const RowTarget& to,
                                                        const LaneBounds& bounds, VoteGrid& grid,
                                                        Totals& totals)
{
    return to.matchRow && to.matchRowWhole ? ScanRow<true>(row, to, bounds, grid, totals)
                                           : ScanRow<false>(row, to, bounds, grid, totals);
}

}  // namespace zentrik::modImageProcess::scan

#endif  // ZENTRIK_SCAN_VECTORS
