#include "platform/camera/view/FrameHalving.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZENTRIK_HALVING_VECTORS 1
#endif

namespace zentrik::opencv {
namespace {

using Byte = std::uint8_t;

#if defined(ZENTRIK_HALVING_VECTORS)

#define ZENTRIK_HALVING_TARGET __attribute__((target("ssse3")))

// Output pixels k to `pixels` - 1 of a row, three channels, from source rows
// `top` and `bottom` (each two source pixels a pixel).
void HalveRowTail(const Byte* top, const Byte* bottom, Byte* out, int k, int pixels)
{
    for (; k < pixels; ++k) {
        for (int c = 0; c < 3; ++c) {
            const int s = 6 * k + c;
            out[3 * k + c] = Byte((top[s] + top[s + 3] + bottom[s] + bottom[s + 3] + 2) >> 2);
        }
    }
}

bool HasHalvingVectors()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// 8 output pixels (24 bytes) at a time from 16 source pixels (48 bytes) of
// each row: the rows averaged byte by byte, then each byte with the one 3
// on (the same channel of the next pixel), which leaves the means in bytes
// 6k to 6k + 2; the shuffles pack those together. Each average rounds a
// half up, so a result can lie one above the exact mean. Meanwhile the same
// place `ahead` bytes on is fetched (nothing when 0).
ZENTRIK_HALVING_TARGET void HalveRow(const Byte* top, const Byte* bottom, Byte* out, int pixels,
                                     std::ptrdiff_t ahead)
{
    // Bytes 0 to 15 of the output from the first and second 16 bytes of
    // means, bytes 16 to 23 from the second and third.
    const __m128i first0 = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i first1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 8, 9, 10, 14);
    const __m128i second1 =
        _mm_setr_epi8(15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second2 =
        _mm_setr_epi8(-1, 0, 4, 5, 6, 10, 11, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    int k = 0;
    for (; k + 8 <= pixels; k += 8) {
        const Byte* a = top + 6 * k;
        const Byte* b = bottom + 6 * k;
        if (ahead != 0) {
            _mm_prefetch(reinterpret_cast<const char*>(a + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b + ahead), _MM_HINT_T0);
        }
        __m128i rows[3];
        for (int i = 0; i < 3; ++i) {
            rows[i] = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i)));
        }
        const __m128i means0 = _mm_avg_epu8(rows[0], _mm_alignr_epi8(rows[1], rows[0], 3));
        const __m128i means1 = _mm_avg_epu8(rows[1], _mm_alignr_epi8(rows[2], rows[1], 3));
        const __m128i means2 = _mm_avg_epu8(rows[2], _mm_srli_si128(rows[2], 3));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 3 * k),
            _mm_or_si128(_mm_shuffle_epi8(means0, first0), _mm_shuffle_epi8(means1, first1)));
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(out + 3 * k + 16),
            _mm_or_si128(_mm_shuffle_epi8(means1, second1), _mm_shuffle_epi8(means2, second2)));
    }
    HalveRowTail(top, bottom, out, k, pixels);
}

// How far ahead the source rows are fetched: the frame comes from another
// core, and waiting for memory costs more than the arithmetic.
constexpr int kRowsAhead = 4;

void HalveWithVectors(const cv::Mat& frame, cv::Mat& half)
{
    const auto ahead = std::ptrdiff_t(frame.step[0]) * kRowsAhead;
    for (int y = 0; y < half.rows; ++y) {
        const bool rowsLeft = 2 * y + 1 + kRowsAhead < frame.rows;
        HalveRow(frame.ptr(2 * y), frame.ptr(2 * y + 1), half.ptr(y), half.cols,
                 rowsLeft ? ahead : 0);
    }
}

#endif  // ZENTRIK_HALVING_VECTORS

}  // namespace

void HalveByArea(const cv::Mat& frame, cv::Mat& half)
{
    if (frame.cols < 2 || frame.rows < 2) {
        half.release();
        return;
    }
    const cv::Mat even = frame(cv::Rect(0, 0, frame.cols & ~1, frame.rows & ~1));
#if defined(ZENTRIK_HALVING_VECTORS)
    if (frame.type() == CV_8UC3 && HasHalvingVectors()) {
        half.create(frame.rows / 2, frame.cols / 2, CV_8UC3);
        HalveWithVectors(even, half);
        return;
    }
#endif
    cv::resize(even, half, {even.cols / 2, even.rows / 2}, 0, 0, cv::INTER_AREA);
}

}  // namespace zentrik::opencv
