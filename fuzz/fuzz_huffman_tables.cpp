// MJPEG frames handed to the decoder without the Huffman tables it holds:
// any bytes as a frame, given twice. The reader must never crash or read or
// write out of bounds; the first time nothing is dropped, the second time
// either nothing is or exactly the frame's DHT segments before its first
// scan, and after a frame of no picture nothing is dropped again.

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/camera/shared/JpegSegments.h"
#include "platform/camera/stream/RepeatedHuffmanTables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace zentrik::opencv;

// The frame with every DHT segment before its first scan cut out.
Bytes WithoutHeaderTables(const Bytes& frame)
{
    const JpegInMemory bytes{frame.data(), frame.size()};
    Bytes kept(frame.begin(), frame.begin() + 2);
    std::uint64_t at = 2;
    for (;;) {
        const auto segment = JpegSegmentAt(bytes, at);
        FUZZ_CHECK(segment && segment->end <= frame.size(),
                   "a frame without a whole header was shortened");
        if (segment->marker != kJpegDht) {
            kept.insert(kept.end(), frame.begin() + std::ptrdiff_t(at),
                        frame.begin() + std::ptrdiff_t(segment->end));
        } else {  // its fill bytes stay
            kept.insert(kept.end(), frame.begin() + std::ptrdiff_t(at),
                        frame.begin() + std::ptrdiff_t(segment->start));
        }
        at = segment->end;
        if (segment->marker == kJpegSos) {
            break;
        }
    }
    kept.insert(kept.end(), frame.begin() + std::ptrdiff_t(at), frame.end());
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes frame(data, data + size);
    RepeatedHuffmanTables tables;

    Bytes first = frame;
    FUZZ_CHECK(tables.dropRepeated(first.data(), first.size()) == size && first == frame,
               "the first frame of %zu bytes was changed", size);
    tables.decoded(true);

    Bytes again = frame;
    again.resize(tables.dropRepeated(again.data(), again.size()));
    if (again != frame) {
        FUZZ_CHECK(again.size() < size, "a frame was changed but not shortened");
        FUZZ_CHECK(again == WithoutHeaderTables(frame),
                   "a frame of %zu bytes lost other bytes than its tables (%zu left)", size,
                   again.size());
    }
    tables.decoded(false);

    Bytes afterNoPicture = frame;
    FUZZ_CHECK(tables.dropRepeated(afterNoPicture.data(), afterNoPicture.size()) == size &&
                   afterNoPicture == frame,
               "a frame was shortened after a frame of no picture");
    return 0;
}
