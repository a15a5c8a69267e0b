/*
 * Puts the refusal of a too large picture into words, taking the limits from FrameSizeLimit.h so
 * that the text follows them.
 */
#include "platform/camera/shared/OversizeMessage.h"

#include <cstdio>

#include "platform/camera/shared/FrameSizeLimit.h"

namespace zentrik::opencv {

std::string OversizeMessage(const std::string& what, std::int64_t width, std::int64_t height)
{
    // With limits of 8192 x 8192 and 33.2 the text takes 36 characters; snprintf() would cut a
    // longer one.
    char limits[96];
    std::snprintf(limits, sizeof limits, "%lld x %lld, %.1f megapixels at most",
                  static_cast<long long>(kMaxFrameWidth), static_cast<long long>(kMaxFrameHeight),
                  double(kMaxFramePixels) / 1e6);
    return what + " claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than a camera picture may have (" + limits + "); refused";
}

}  // namespace zentrik::opencv
