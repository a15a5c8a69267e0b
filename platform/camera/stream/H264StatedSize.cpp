#include "platform/camera/stream/H264StatedSize.h"

#include <algorithm>
#include <vector>

namespace zentrik::opencv {
namespace {

constexpr int kSliceNal = 1;
constexpr int kIdrSliceNal = 5;
constexpr int kSpsNal = 7;

// A parameter set's bits, emulation prevention bytes (00 00 03) taken out.
// Reads past the end fail once and for all.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size)
    {
        bytes_.reserve(size);
        int zeros = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(data[i]);
        }
    }

    bool failed() const { return failed_; }

    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bit();
        }
        return value;
    }

    // Exp-Golomb, unsigned: at most 32 leading zeros in a valid stream.
    std::uint64_t ue()
    {
        int zeros = 0;
        while (bit() == 0) {
            if (failed_ || ++zeros > 32) {
                failed_ = true;
                return 0;
            }
        }
        return (std::uint64_t(1) << zeros) - 1 + bits64(zeros);
    }

    void se() { ue(); }  // only skipped here

private:
    std::uint32_t bit()
    {
        if (at_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const std::uint32_t value = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
        ++at_;
        return value;
    }

    std::uint64_t bits64(int count)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bit();
        }
        return value;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

bool HasChromaFormat(std::uint32_t profile)
{
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
    }
}

void SkipScalingList(BitReader& bits, int count)
{
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int i = 0; i < count && !bits.failed(); ++i) {
        if (next != 0) {
            // se(v): the value's sign and size from its ue(v) code.
            const std::uint64_t code = bits.ue();
            const std::int64_t delta =
                code % 2 ? std::int64_t((code + 1) / 2) : -std::int64_t(code / 2);
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Far more than any parameter set takes, scaling lists and all.
constexpr std::size_t kMostSpsBytes = 1024;

// The sequence parameter set after its NAL header byte.
std::optional<H264Size> ParseSps(const std::uint8_t* data, std::size_t size)
{
    BitReader bits(data, std::min(size, kMostSpsBytes));
    const std::uint32_t profile = bits.bits(8);
    bits.bits(16);  // constraint flags, level
    bits.ue();      // its id
    if (HasChromaFormat(profile)) {
        const std::uint64_t chroma = bits.ue();
        if (chroma == 3) {
            bits.bits(1);  // colour planes apart
        }
        bits.ue();                // luma bit depth
        bits.ue();                // chroma bit depth
        bits.bits(1);             // lossless bypass
        if (bits.bits(1) != 0) {  // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && !bits.failed(); ++i) {
                if (bits.bits(1) != 0) {
                    SkipScalingList(bits, i < 6 ? 16 : 64);
                }
            }
        }
    }
    bits.ue();  // frame number's size
    const std::uint64_t orderType = bits.ue();
    if (orderType == 0) {
        bits.ue();
    } else if (orderType == 1) {
        bits.bits(1);
        bits.se();
        bits.se();
        const std::uint64_t cycle = bits.ue();
        for (std::uint64_t i = 0; i < cycle && i < 256 && !bits.failed(); ++i) {
            bits.se();
        }
    }
    bits.ue();     // reference frames
    bits.bits(1);  // gaps allowed
    const std::uint64_t widthInBlocks = bits.ue() + 1;
    const std::uint64_t heightInUnits = bits.ue() + 1;
    const bool framesOnly = bits.bits(1) != 0;
    if (bits.failed()) {
        return std::nullopt;
    }
    // ue() is below 2^33: these cannot overflow.
    return H264Size{std::int64_t(widthInBlocks * 16),
                    std::int64_t(heightInUnits * 16 * (framesOnly ? 1 : 2))};
}

// Where the NAL unit after the start code at or past `from` begins.
std::size_t NextNal(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i + 3;
        }
    }
    return size;
}

}  // namespace

std::optional<H264Size> H264StatedSize(const std::uint8_t* data, std::size_t size)
{
    // avcC: version 1, ..., the count of parameter sets in the low bits of
    // byte 5, then each set after its 2-byte length.
    if (size >= 8 && data[0] == 1 && (data[5] & 0x1F) != 0) {
        const std::size_t length = std::size_t(data[6]) << 8 | data[7];
        if (length < 2 || 8 + length > size || (data[8] & 0x1F) != kSpsNal) {
            return std::nullopt;
        }
        return ParseSps(data + 9, length - 1);
    }
    for (std::size_t at = NextNal(data, size, 0); at < size; at = NextNal(data, size, at)) {
        const int type = data[at] & 0x1F;
        if (type == kSpsNal) {
            // Up to the next start code, or the end.
            const std::size_t next = NextNal(data, size, at + 1);
            const std::size_t end = next == size ? size : next - 3;
            return ParseSps(data + at + 1, end - at - 1);
        }
        if (type == kSliceNal || type == kIdrSliceNal) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace zentrik::opencv
