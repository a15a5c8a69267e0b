#pragma once

#include <cstdint>

namespace zentrik::opencv {

// The largest picture a camera, a stream or a recording may claim: 8K UHD.
// Anything larger is refused before it is decoded, so that a small file
// whose header claims a huge picture cannot take the machine's memory.
inline constexpr std::int64_t kMaxFrameWidth = 8192;
inline constexpr std::int64_t kMaxFrameHeight = 8192;
inline constexpr std::int64_t kMaxFramePixels = std::int64_t(7680) * 4320;

constexpr bool FrameSizeAllowed(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxFrameWidth && height <= kMaxFrameHeight &&
           width * height <= kMaxFramePixels;
}

}  // namespace zentrik::opencv
