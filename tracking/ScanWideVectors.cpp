// The scan's wide vector path: a full row of 160 pixels shown whole, 32
// pixels at a time in 256-bit registers (AVX2, checked at run time), the same
// steps as the 16-pixel path of ScanVectors.cpp at half the instructions.
// Each register holds 8 neighbouring pixels as 32-bit lanes (blue, green,
// red, 0), so the pictures' words are stored straight from it. No branch
// depends on a pixel.

#include "tracking/ScanRows.h"

#if defined(ZENTRIK_SCAN_VECTORS)

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "tracking/GridGeometry.h"

#define ZENTRIK_WIDE_TARGET __attribute__((target("avx2,popcnt")))
#define ZENTRIK_WIDE_STEP [[gnu::always_inline]] inline ZENTRIK_WIDE_TARGET

namespace zentrik::modImageProcess::scan {

namespace {

constexpr int kChunkPixels = 32;
constexpr int kChunksPerRow = kFrameWidth / kChunkPixels;
static_assert(kFrameWidth % kChunkPixels == 0);

// The two packs and the byte mask put a chunk's match bits out of pixel
// order: bit b belongs to pixel PixelOfBit(b) of the chunk.
constexpr int PixelOfBit(int bit)
{
    constexpr int kGroupStart[8] = {0, 8, 16, 24, 4, 12, 20, 28};
    return kGroupStart[bit / 4] + bit % 4;
}

// A row's match bits: chunk c's 32 in word c / 2, from bit 32 * (c % 2). A
// grid column's pixels lie in at most two neighbouring words.
struct ColumnBits {
    int word = 0;
    std::uint64_t first = 0, second = 0;  // in words `word` and `word` + 1
};

constexpr auto MakeColumnBits()
{
    std::array<ColumnBits, kColumnRunCount> columns{};
    for (const ColumnRun& run : kColumnRuns) {
        ColumnBits& bits = columns[std::size_t(run.column)];
        bits.word = -1;
        for (int b = 0; b < kFrameWidth; ++b) {
            const int x = (b / kChunkPixels) * kChunkPixels + PixelOfBit(b % kChunkPixels);
            if (x < run.begin || x >= run.end) {
                continue;
            }
            const int word = b / 64;
            if (bits.word < 0) {
                bits.word = word;
            }
            if (word == bits.word) {
                bits.first |= std::uint64_t(1) << (b % 64);
            } else if (word == bits.word + 1) {
                bits.second |= std::uint64_t(1) << (b % 64);
            } else {
                throw "a grid column spans more than two words";  // stops the constant
            }
        }
    }
    return columns;
}

constexpr auto kColumnBits = MakeColumnBits();
constexpr int kRowWords = (kFrameWidth + 63) / 64 + 1;  // one spare for `second`

// 8 pixels (24 bytes) as lanes: the low half from byte 0, the high half from
// byte 8, so that no load reaches past the pixels' last byte.
ZENTRIK_WIDE_STEP __m256i SpreadEight(const std::uint8_t* bytes)
{
    const __m256i spread =
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                         4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                               spread);
}

ZENTRIK_WIDE_STEP void Store(std::uint32_t* out, __m256i words)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
}

template <bool kWhole>
ZENTRIK_WIDE_STEP std::int64_t ScanRow(const std::uint8_t* row, const RowTarget& to,
                                       const LaneBounds& bounds, VoteGrid& grid, Totals& totals)
{
    const __m256i low = _mm256_set1_epi32(int(bounds.low));
    const __m256i high = _mm256_set1_epi32(int(bounds.high));
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i mark = _mm256_set1_epi32(int(kMatchMark.argb()));
    const __m256i base = _mm256_set1_epi32(int(to.matchBackground));
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t* const frameRow = to.frameRow;
    std::uint32_t* const matchRow = to.matchRow;
    const bool none = bounds.none;

    // A row adds at most 40 pixels of 255 to a 16-bit lane of the sums.
    __m256i sums = zero;
    std::uint64_t words[kRowWords] = {};
    std::int64_t matched = 0;

    for (int c = 0; c < kChunksPerRow; ++c) {
        const int x0 = kChunkPixels * c;
        __m256i pixels[4], match[4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            pixels[g] = SpreadEight(row + 3 * (x0 + 8 * g));
            if (frameRow) {
                Store(frameRow + x0 + 8 * g, _mm256_or_si256(pixels[g], opaque));
            }
            match[g] = none
                           ? zero
                           : _mm256_cmpeq_epi32(
                                 _mm256_max_epu8(_mm256_min_epu8(pixels[g], high), low), pixels[g]);
        }
        const unsigned hits = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(
            _mm256_packs_epi32(match[0], match[1]), _mm256_packs_epi32(match[2], match[3]))));
        if (!kWhole && hits == 0) {
            continue;
        }
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            const __m256i taken = _mm256_and_si256(pixels[g], match[g]);
            sums = _mm256_add_epi16(sums, _mm256_unpacklo_epi8(taken, zero));
            sums = _mm256_add_epi16(sums, _mm256_unpackhi_epi8(taken, zero));
            if (matchRow) {
                std::uint32_t* const out = matchRow + x0 + 8 * g;
                const __m256i under =
                    kWhole ? base : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
                Store(out, _mm256_blendv_epi8(under, mark, match[g]));
            }
        }
        matched += __builtin_popcount(hits);
        words[c / 2] |= std::uint64_t(hits) << (32 * (c % 2));
    }

    // Lanes 0 and 4 of each half blue, 1 and 5 green, 2 and 6 red.
    alignas(16) std::uint16_t lane[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane),
                    _mm_add_epi16(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
    totals.blue += std::uint64_t(lane[0]) + lane[4];
    totals.green += std::uint64_t(lane[1]) + lane[5];
    totals.red += std::uint64_t(lane[2]) + lane[6];
    totals.matched += matched;
    if (matched != 0 && to.gridRow >= 0) {
        for (int column = 0; column < kColumnRunCount; ++column) {
            const ColumnBits& bits = kColumnBits[std::size_t(column)];
            grid(column, to.gridRow) +=
                int(__builtin_popcountll(words[bits.word] & bits.first) +
                    __builtin_popcountll(words[bits.word + 1] & bits.second));
        }
    }
    return matched;
}

}  // namespace

ZENTRIK_WIDE_TARGET std::int64_t ScanFullRowWithWideVectors(const std::uint8_t* row,
                                                            const RowTarget& to,
                                                            const LaneBounds& bounds,
                                                            VoteGrid& grid, Totals& totals)
{
    return to.matchRow && to.matchRowWhole ? ScanRow<true>(row, to, bounds, grid, totals)
                                           : ScanRow<false>(row, to, bounds, grid, totals);
}

}  // namespace zentrik::modImageProcess::scan

#endif  // ZENTRIK_SCAN_VECTORS
