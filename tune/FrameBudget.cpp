/*
 * Turns free bytes into a number of frames, and cuts a requested frame range to the recording's
 * length and then to that number.
 */
#include "tune/FrameBudget.h"

#include <algorithm>

namespace zentrik::tune {

std::size_t FramesThatFit(std::uint64_t headroom)
{
    return headroom > kMemoryMargin ? std::size_t((headroom - kMemoryMargin) / kBytesPerFrame) : 0;
}

FrameRange FramesToOpen(std::size_t recorded, const std::optional<FrameRange>& asked,
                        std::size_t fit)
{
    FrameRange range = asked.value_or(FrameRange{1, recorded});
    range.last = std::min(range.last, recorded);
    if (range.first > range.last || fit == 0) {
        return {range.first, range.first - 1};
    }
    // fit is at least 1 here; first 11, last 50 and fit 20 give 11-30.
    range.last = std::min(range.last, range.first + fit - 1);
    return range;
}

std::string RangeText(const FrameRange& range)
{
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace zentrik::tune
