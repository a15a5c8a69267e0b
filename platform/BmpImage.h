#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The picture format the camera control hands out and the scan reads: a
// 24-bit BMP image. A 54-byte header (the 14-byte file header, then the
// 40-byte info header with a positive height, so rows run bottom-up), then
// blue-green-red pixels, each row padded to a multiple of 4 bytes. Plain
// C++, so that every layer that makes or reads such pictures shares it.
namespace zentrik {

inline constexpr int kBmpHeaderBytes = 54;

// Bytes of one padded row of 24-bit pixels.
constexpr std::int64_t BmpRowBytes(int width)
{
    return (std::int64_t(width) * 3 + 3) / 4 * 4;
}

// The whole image's size; may exceed 32 bits for absurd sizes, which the
// caller refuses.
constexpr std::int64_t BmpFileBytes(int width, int height)
{
    return kBmpHeaderBytes + BmpRowBytes(width) * height;
}

namespace bmp_detail {

inline std::uint8_t* Put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
    return at + 2;
}

inline std::uint8_t* Put32(std::uint8_t* at, std::uint32_t value)
{
    return Put16(Put16(at, value & 0xFFFF), value >> 16);
}

}  // namespace bmp_detail

// Writes a `width` x `height` image of BmpFileBytes() bytes to `destination`.
// Its pixels come top row first: image row y (0 at the top) is `width`
// blue-green-red triples starting at `topRow + y * rowStride`.
inline void WriteBmp24(int width, int height, const std::uint8_t* topRow, std::size_t rowStride,
                       std::uint8_t* destination)
{
    using bmp_detail::Put16;
    using bmp_detail::Put32;
    const auto rowBytes = std::size_t(BmpRowBytes(width));
    const auto imageBytes = std::uint32_t(rowBytes * std::size_t(height));

    std::uint8_t* at = destination;
    *at++ = 'B';
    *at++ = 'M';
    at = Put32(at, kBmpHeaderBytes + imageBytes);
    at = Put32(at, 0);  // two reserved 16-bit fields
    at = Put32(at, kBmpHeaderBytes);
    at = Put32(at, 40);  // info header size
    at = Put32(at, std::uint32_t(width));
    at = Put32(at, std::uint32_t(height));  // positive: bottom-up
    at = Put16(at, 1);                      // planes
    at = Put16(at, 24);                     // bits per pixel
    at = Put32(at, 0);                      // no compression
    at = Put32(at, imageBytes);
    std::memset(at, 0, 16);  // resolution and palette counts: none
    at += 16;

    const std::size_t pixelBytes = std::size_t(width) * 3;
    for (int y = height - 1; y >= 0; --y) {
        std::memcpy(at, topRow + std::size_t(y) * rowStride, pixelBytes);
        std::memset(at + pixelBytes, 0, rowBytes - pixelBytes);
        at += rowBytes;
    }
}

}  // namespace zentrik
