#include "platform/camera/stream/RepeatedHuffmanTables.h"

#include <array>
#include <cstring>

#include "platform/camera/shared/JpegSegments.h"

namespace zentrik::opencv {
namespace {

// Past the first scan's header only the entropy-coded data's own markers may
// follow: stuffed 0xFF bytes, restart markers, fill bytes and the image's end.
bool OneScanOnly(const std::uint8_t* from, const std::uint8_t* end)
{
    for (const std::uint8_t* at = from;
         (at = static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, std::size_t(end - at)))) &&
         end - at >= 2;
         ++at) {
        const std::uint8_t next = at[1];
        const bool ownMarker =
            next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7) || next == kJpegEoi;
        if (!ownMarker) {
            return false;
        }
    }
    return true;
}

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

}  // namespace

std::size_t RepeatedHuffmanTables::dropRepeated(std::uint8_t* jpeg, std::size_t size)
{
    incomingKind_ = Frame::Unread;
    if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != kJpegSoi) {
        return size;
    }
    // A camera's frame has one DHT segment or four; more than this many is
    // left as it is.
    std::array<Span, 8> tables;
    std::size_t tableCount = 0;
    const JpegInMemory bytes{jpeg, size};
    std::uint64_t at = 2;
    for (;;) {
        const auto segment = JpegSegmentAt(bytes, at);
        if (!segment || segment->end > size || segment->marker == kJpegSoi ||
            segment->marker == kJpegEoi) {
            return size;
        }
        if (segment->marker == kJpegDht) {
            if (tableCount == tables.size()) {
                return size;
            }
            tables[tableCount++] = {std::size_t(segment->start), std::size_t(segment->end)};
        }
        at = segment->end;
        if (segment->marker == kJpegSos) {
            break;
        }
    }
    if (!OneScanOnly(jpeg + at, jpeg + size)) {
        return size;
    }
    if (tableCount == 0) {
        incomingKind_ = Frame::NoTables;
        return size;
    }
    incoming_.clear();
    for (std::size_t i = 0; i < tableCount; ++i) {
        incoming_.insert(incoming_.end(), jpeg + tables[i].start, jpeg + tables[i].end);
    }
    incomingKind_ = Frame::Tables;
    if (!heldKnown_ || incoming_ != held_) {
        return size;
    }
    // Close up the gaps the segments leave, front to back.
    std::size_t kept = tables[0].start;
    for (std::size_t i = 0; i < tableCount; ++i) {
        const std::size_t next = i + 1 < tableCount ? tables[i + 1].start : size;
        const std::size_t length = next - tables[i].end;
        std::memmove(jpeg + kept, jpeg + tables[i].end, length);
        kept += length;
    }
    return kept;
}

void RepeatedHuffmanTables::decoded(bool gavePicture)
{
    if (!gavePicture || incomingKind_ == Frame::Unread) {
        heldKnown_ = false;
    } else if (incomingKind_ == Frame::Tables) {
        held_.swap(incoming_);
        heldKnown_ = true;
    }
    incomingKind_ = Frame::Unread;
}

}  // namespace zentrik::opencv
