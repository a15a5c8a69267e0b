#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zentrik::opencv {

// JPEG's markers that matter to the header's readers.
inline constexpr std::uint8_t kJpegDht = 0xC4;  // Huffman tables
inline constexpr std::uint8_t kJpegSoi = 0xD8;  // start of image
inline constexpr std::uint8_t kJpegEoi = 0xD9;  // end of image
inline constexpr std::uint8_t kJpegSos = 0xDA;  // start of scan: entropy-coded data follows

// One segment of a JPEG's header: its marker, where its 0xFF stands (after
// any fill bytes) and where the next segment starts.
struct JpegSegment {
    std::uint8_t marker = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The segment at `at`, read through `bytes.big(offset, count)`, which gives
// a big-endian number or nothing past the data's end. Nullopt when no
// marker stands there or its length is cut off or too small; `end` may
// still lie past the data's end. TEM, RSTn, SOI and EOI have no length.
template <class Bytes>
std::optional<JpegSegment> JpegSegmentAt(Bytes& bytes, std::uint64_t at)
{
    if (bytes.big(at, 1) != 0xFFu) {
        return std::nullopt;
    }
    auto marker = bytes.big(at + 1, 1);
    while (marker == 0xFFu) {  // fill bytes
        ++at;
        marker = bytes.big(at + 1, 1);
    }
    if (!marker) {
        return std::nullopt;
    }
    const auto code = std::uint8_t(*marker);
    if (code == 0x01 || (code >= 0xD0 && code <= kJpegEoi)) {
        return JpegSegment{code, at, at + 2};
    }
    const auto length = bytes.big(at + 2, 2);
    if (!length || *length < 2) {
        return std::nullopt;
    }
    return JpegSegment{code, at, at + 2 + *length};
}

// A JPEG in memory, as JpegSegmentAt reads it.
struct JpegInMemory {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    std::optional<std::uint64_t> big(std::uint64_t offset, int count) const
    {
        if (offset > size || std::uint64_t(count) > size - offset) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | data[offset + std::uint64_t(i)];
        }
        return value;
    }
};

}  // namespace zentrik::opencv
