/*
 * Joins RTP packets into H.264 frames. add() checks a packet's header and hands its payload to
 * addPayload(), which appends NAL units to building_; finish() moves building_ to the queue
 * ready_, from which take() hands frames out in order. Packets must be given in the order they
 * were sent, as nothing is sorted here. fragmentStart_ marks an unfinished FU-A unit, so that a
 * loss can cut building_ back to its last whole NAL unit.
 */
#include "platform/camera/stream/H264RtpFrames.h"

namespace zentrik::opencv {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kIdrSlice = 5;
constexpr int kStapA = 24;
constexpr int kFuA = 28;

}  // namespace

void H264RtpFrames::add(const std::uint8_t* packet, std::size_t size)
{
    if (size < 12 || (packet[0] >> 6) != 2 || (packet[1] & 0x7F) != payloadType_) {
        return;
    }
    // 12 fixed bytes, then 4 for each CSRC: a first byte of 0x82 gives 12 + 2 * 4 = 20.
    std::size_t offset = 12 + std::size_t(packet[0] & 0x0F) * 4;  // the CSRCs
    if ((packet[0] & 0x10) != 0) {                                // a header extension
        if (offset + 4 > size) {
            return;
        }
        // The length counts 32-bit words after the extension's own 4 bytes; an offset past the end
        // is caught below.
        offset += 4 + ((std::size_t(packet[offset + 2]) << 8) | packet[offset + 3]) * 4;
    }
    if ((packet[0] & 0x20) != 0) {  // padding, its count in the last byte
        const std::size_t padding = packet[size - 1];
        size = padding <= size ? size - padding : 0;
    }
    if (offset >= size) {
        return;
    }
    const bool marker = (packet[1] & 0x80) != 0;
    const auto sequence = std::uint16_t((packet[2] << 8) | packet[3]);
    const std::uint32_t timestamp = (std::uint32_t(packet[4]) << 24) |
                                    (std::uint32_t(packet[5]) << 16) |
                                    (std::uint32_t(packet[6]) << 8) | packet[7];
    // The number wraps, 65535 being followed by 0. A gap, or a packet repeated, inside a
    // fragmented unit takes back the part already appended.
    if (lastSequence_ && sequence != std::uint16_t(*lastSequence_ + 1) && fragmentStart_) {
        building_.bytes.resize(*fragmentStart_);
        fragmentStart_.reset();
    }
    lastSequence_ = sequence;
    // Must come before the new payload is appended, or two frames would run together.
    if (timestamp != timestamp_ && !building_.bytes.empty()) {
        finish();
    }
    timestamp_ = timestamp;
    addPayload(packet + offset, size - offset);
    if (marker) {
        finish();
    }
}

void H264RtpFrames::addPayload(const std::uint8_t* payload, std::size_t size)
{
    const int type = payload[0] & 0x1F;
    if (type >= 1 && type < kStapA) {
        appendNal(payload, size);
        ended(type);
    } else if (type == kStapA) {
        // Each NAL unit after its 16-bit size.
        for (std::size_t at = 1; at + 2 <= size;) {
            const std::size_t length = (std::size_t(payload[at]) << 8) | payload[at + 1];
            // A bad size ends the packet; the units before it stay.
            if (length == 0 || at + 2 + length > size) {
                break;
            }
            appendNal(payload + at + 2, length);
            ended(payload[at + 2] & 0x1F);
            at += 2 + length;
        }
    } else if (type == kFuA && size > 2) {
        const std::uint8_t header = payload[1];
        if ((header & 0x80) != 0) {
            fragmentStart_ = building_.bytes.size();
            // The unit's own header comes in two parts: 0x7C and 0x85 give 0x60 | 0x05 = 0x65, an
            // IDR slice.
            const std::uint8_t nalHeader = std::uint8_t((payload[0] & 0xE0) | (header & 0x1F));
            appendNal(&nalHeader, 1);
        }
        if (!fragmentStart_) {
            return;  // its start was lost
        }
        building_.bytes.insert(building_.bytes.end(), payload + 2, payload + size);
        if ((header & 0x40) != 0) {
            fragmentStart_.reset();
            ended(header & 0x1F);
        }
    }
    // STAP-B, MTAP and FU-B come only in interleaved mode, which is not asked for.
}

void H264RtpFrames::appendNal(const std::uint8_t* nal, std::size_t size)
{
    building_.bytes.insert(building_.bytes.end(), std::begin(kStartCode), std::end(kStartCode));
    building_.bytes.insert(building_.bytes.end(), nal, nal + size);
}

void H264RtpFrames::ended(int nalType)
{
    building_.key = building_.key || nalType == kIdrSlice;
}

void H264RtpFrames::finish()
{
    if (fragmentStart_) {  // a frame cannot end inside a NAL unit: its end was lost
        building_.bytes.resize(*fragmentStart_);
        fragmentStart_.reset();
    }
    if (!building_.bytes.empty()) {
        ready_.push_back(std::move(building_));
    }
    building_ = Frame{};
}

std::optional<H264RtpFrames::Frame> H264RtpFrames::take()
{
    if (ready_.empty()) {
        return std::nullopt;
    }
    Frame frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

}  // namespace zentrik::opencv
