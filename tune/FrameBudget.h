#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tracking/modImageProcess.h"

namespace zentrik::tune {

// Frames by their numbers in the recording (FOLDER/000001.png is 1), both
// ends included.
struct FrameRange {
    std::size_t first = 1;
    std::size_t last = 0;

    std::size_t count() const { return last >= first ? last - first + 1 : 0; }
    bool operator==(const FrameRange&) const = default;
};

// What the tuner holds for each frame it opens: the FrameBuffer, the
// allocator's share of it, and the frame's part of the re-runs (the one on
// show and the one being made) and of the chart's series.
inline constexpr std::uint64_t kBytesPerFrame =
    std::uint64_t(modImageProcess::kFrameBytes) + 1 + 1024;
// Left free for what the window, the chart and the frames' decoding take
// besides the frames.
inline constexpr std::uint64_t kMemoryMargin = 128ull << 20;

// How many frames fit in `headroom` bytes, the margin kept free.
std::size_t FramesThatFit(std::uint64_t headroom);

// The frames to open of a recording of `recorded` frames: those `asked`
// (all when none; the last cut to the recording's end), or as many of their
// first ones as `fit`. Empty (count() 0) when the asked range starts past
// the end or nothing fits.
FrameRange FramesToOpen(std::size_t recorded, const std::optional<FrameRange>& asked,
                        std::size_t fit);

// "1-5000", as --frames takes it.
std::string RangeText(const FrameRange& range);

}  // namespace zentrik::tune
