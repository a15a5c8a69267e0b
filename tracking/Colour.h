#pragma once

#include <cstdint>

namespace zentrik {

// A colour as (red, green, blue), each 0 to 255.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // The packed value red + 256 * green + 65536 * blue that colour picks and
    // the status colours are given in.
    constexpr std::int32_t packed() const { return red + 256 * green + 65536 * blue; }

    // The pixel word of a picture surface: 0xAARRGGBB, fully opaque.
    constexpr std::uint32_t argb() const
    {
        return 0xFF000000u | std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
    }

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The window's status colours and the match mark.
inline constexpr Rgb kLightGreen{128, 255, 128};  // window created; a turn's reply arrived
inline constexpr Rgb kStartupRed{255, 0, 0};      // end of start-up
inline constexpr Rgb kConnectedGreen{0, 255, 0};  // the link's Connect event
inline constexpr Rgb kPurple{128, 0, 128};        // "Remain Course:"
inline constexpr Rgb kMatchMark{255, 0, 0};       // a matched pixel in the match picture

}  // namespace zentrik
