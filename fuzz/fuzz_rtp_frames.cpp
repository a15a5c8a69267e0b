// RTP's H.264 payload joined into access units: any bytes as RTP packets,
// each after its 16-bit length, as they come interleaved on an RTSP
// connection. The joiner must never crash, hang or read out of bounds; each
// frame it gives begins with a start code, and all of them together are
// never more than twice the packets' bytes.

#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "platform/camera/stream/H264RtpFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    zentrik::opencv::H264RtpFrames joined(96);
    std::size_t framed = 0;
    for (std::size_t at = 0; at + 2 <= bytes;) {
        const std::size_t length =
            std::min<std::size_t>((data[at] << 8) | data[at + 1], bytes - at - 2);
        joined.add(data + at + 2, length);
        at += 2 + length;
        while (auto frame = joined.take()) {
            const auto& out = frame->bytes;
            FUZZ_CHECK(out.size() > 4 && out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 1,
                       "a frame of %zu bytes without a start code", out.size());
            framed += out.size();
        }
    }
    FUZZ_CHECK(framed <= 2 * bytes, "%zu bytes of frames from %zu of packets", framed, bytes);
    return 0;
}
