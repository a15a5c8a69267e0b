#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/camera/view/LiveFeed.h"

namespace zentrik::opencv {

// Where each column shown comes from, kept while the sizes stay the same.
struct NearestColumns {
    int sourceWidth = 0;
    int width = 0;
    std::vector<int> offsets;  // byte offset in a source row of each column shown
    // For the vector path: one byte shuffle for each four columns it takes,
    // from the 16 source bytes at the first one's offset.
    std::vector<std::array<std::uint8_t, 16>> shuffles;
};

// How the words reach memory. A picture is painted from soon after, so its
// words stay in the cache; a window's backing store is only read again by
// the screen, so writing past the cache spares reading each of its lines in
// before it is overwritten.
enum class WordStores { Cached, Streamed };

// `bgr` (8-bit, 3 channels) at `size` by the nearest pixel (the one under
// each output pixel's centre), as 0xFFRRGGBB words into `rows`, which are of
// that size. Four columns at a time take a vector path (SSSE3, checked at
// run time) where their source pixels lie within 16 bytes of the row; that
// path streams only where every row starts on 16 bytes, and writes through
// the cache elsewhere.
void NearestToWords(const cv::Mat& bgr, NearestColumns& columns, const LiveFeed::Rows& rows,
                    WordStores stores = WordStores::Cached);

// The same into `picture`, its memory reused.
void NearestToWords(const cv::Mat& bgr, cv::Size size, NearestColumns& columns,
                    LiveFeed::Picture& picture);

}  // namespace zentrik::opencv
