/*
 * Scales a blue-green-red image into 32-bit words by taking one source pixel for each output
 * pixel. PlanColumns() works out the column offsets and byte shuffles once for a pair of widths,
 * and the rows and later calls share that plan through NearestColumns. With SSSE3 a row goes
 * through the shuffles first and RowByPixels() finishes the columns they leave; without it
 * RowByPixels() does the whole row. The Picture overload sizes its own memory and hands it to the
 * Rows overload.
 */
#include "platform/camera/view/NearestWords.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZENTRIK_NEAREST_VECTORS 1
#endif

namespace zentrik::opencv {
namespace {

using Byte = std::uint8_t;
using Word = std::uint32_t;

constexpr Word kOpaque = 0xFF000000u;

// The centre of an output pixel is (output + 0.5) * sources / outputs, doubled here to stay in
// integers: output 1 of 4 from 8 sources gives 3 * 8 / 8 = 3. The result stays below `sources`
// while output is below `outputs`, which must not be zero.
int Nearest(int output, int outputs, int sources)
{
    return int((2 * std::int64_t(output) + 1) * sources / (2 * std::int64_t(outputs)));
}

void PlanColumns(int sourceWidth, int width, NearestColumns& columns)
{
    columns.sourceWidth = sourceWidth;
    columns.width = width;
    columns.offsets.resize(std::size_t(width));
    for (int x = 0; x < width; ++x) {
        columns.offsets[std::size_t(x)] = 3 * Nearest(x, width, sourceWidth);
    }
    // Groups of four from the left, while each reads 16 bytes inside the row.
    columns.shuffles.clear();
    const int rowBytes = 3 * sourceWidth;
    for (int first = 0; first + 4 <= width; first += 4) {
        const int base = columns.offsets[std::size_t(first)];
        // The 16-byte load must end inside the row and hold the whole fourth pixel. Offsets 0, 3,
        // 6, 9 need 12 bytes and fit; 0, 6, 12, 18 need 21 and end the plan. Stopping at the first
        // misfit keeps group g on columns 4g to 4g + 3, which RowByVectors() relies on.
        if (base + 16 > rowBytes || columns.offsets[std::size_t(first) + 3] - base + 3 > 16) {
            break;
        }
        std::array<Byte, 16>& shuffle = columns.shuffles.emplace_back();
        for (int k = 0; k < 4; ++k) {
            const int from = columns.offsets[std::size_t(first + k)] - base;
            shuffle[std::size_t(4 * k)] = Byte(from);
            shuffle[std::size_t(4 * k + 1)] = Byte(from + 1);
            shuffle[std::size_t(4 * k + 2)] = Byte(from + 2);
            shuffle[std::size_t(4 * k + 3)] = 0x80;  // zero, then made opaque
        }
    }
}

void RowByPixels(const Byte* row, const int* offsets, int from, int to, Word* out)
{
    for (int x = from; x < to; ++x) {
        const Byte* pixel = row + offsets[x];
        out[x] = kOpaque | Word(pixel[2]) << 16 | Word(pixel[1]) << 8 | pixel[0];
    }
}

#if defined(ZENTRIK_NEAREST_VECTORS)

bool HasNearestVectors()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

template <bool kStreamed>
__attribute__((target("ssse3"))) void RowByVectors(const Byte* row, const NearestColumns& columns,
                                                   Word* out)
{
    const __m128i opaque = _mm_set1_epi32(int(kOpaque));
    const int* offsets = columns.offsets.data();
    const int groups = int(columns.shuffles.size());
    for (int group = 0; group < groups; ++group) {
        const __m128i source =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + offsets[4 * group]));
        const __m128i shuffle = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(columns.shuffles[std::size_t(group)].data()));
        const __m128i words = _mm_or_si128(_mm_shuffle_epi8(source, shuffle), opaque);
        auto* const to = reinterpret_cast<__m128i*>(out + 4 * group);
        if constexpr (kStreamed) {
            _mm_stream_si128(to, words);
        } else {
            _mm_storeu_si128(to, words);
        }
    }
    // Takes the columns after the last planned group, which is the whole row when no group fitted.
    RowByPixels(row, offsets, 4 * groups, columns.width, out);
}

// _mm_stream_si128 needs addresses on 16 bytes, so the first row and the step between rows must
// both be multiples: a stride of 168 words is 672 bytes and passes, 170 is 680 and does not.
bool EveryRowOnSixteenBytes(const LiveFeed::Rows& rows)
{
    constexpr std::uintptr_t kVector = 16;
    return reinterpret_cast<std::uintptr_t>(rows.first) % kVector == 0 &&
           std::uintptr_t(rows.stride) * sizeof(Word) % kVector == 0;
}

#endif

}  // namespace

void NearestToWords(const cv::Mat& bgr, NearestColumns& columns, const LiveFeed::Rows& rows,
                    [[maybe_unused]] WordStores stores)
{
    const int width = rows.size.width(), height = rows.size.height();
    // The plan depends on the two widths alone, so a new height or new pixels keep it.
    if (columns.sourceWidth != bgr.cols || columns.width != width) {
        PlanColumns(bgr.cols, width, columns);
    }
#if defined(ZENTRIK_NEAREST_VECTORS)
    const bool vectors = HasNearestVectors();
    const bool streamed = stores == WordStores::Streamed && EveryRowOnSixteenBytes(rows);
#endif
    for (int y = 0; y < height; ++y) {
        const Byte* row = bgr.ptr(Nearest(y, height, bgr.rows));
        Word* out = rows.first + std::ptrdiff_t(y) * rows.stride;
#if defined(ZENTRIK_NEAREST_VECTORS)
        if (vectors) {
            streamed ? RowByVectors<true>(row, columns, out)
                     : RowByVectors<false>(row, columns, out);
            continue;
        }
#endif
        RowByPixels(row, columns.offsets.data(), 0, width, out);
    }
#if defined(ZENTRIK_NEAREST_VECTORS)
    if (vectors && streamed) {
        _mm_sfence();  // streamed words are seen by whoever reads the store next
    }
#endif
}

void NearestToWords(const cv::Mat& bgr, cv::Size size, NearestColumns& columns,
                    LiveFeed::Picture& picture)
{
    picture.width = size.width;
    picture.height = size.height;
    picture.pixels.resize(std::size_t(size.width) * std::size_t(size.height));
    // The rows are unpadded, so the stride equals the width. data() is taken after resize(), which
    // may move the pixels.
    NearestToWords(bgr, columns, {{size.width, size.height}, picture.pixels.data(), size.width});
}

}  // namespace zentrik::opencv
