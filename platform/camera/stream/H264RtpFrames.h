#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zentrik::opencv {

// H.264's RTP payload (single NAL units, STAP-A and FU-A) joined back into
// access units after start codes, each whole as soon as the packet with the
// marker bit is in: a camera's server marks each frame's last packet, so
// nothing waits for the next frame to begin. A server that marks none still
// ends a frame when a packet of a new timestamp comes.
class H264RtpFrames {
public:
    explicit H264RtpFrames(int payloadType) : payloadType_(payloadType) {}

    // One RTP packet. Those of another payload type, or too short to hold
    // what their header says, are skipped; a packet lost in between drops
    // the NAL unit it cut, and the decoder conceals the rest.
    void add(const std::uint8_t* packet, std::size_t size);

    struct Frame {
        std::vector<std::uint8_t> bytes;  // NAL units, each after 00 00 00 01
        bool key = false;                 // holds an IDR slice
    };
    // The oldest whole access unit not yet taken: the decoder needs each.
    std::optional<Frame> take();

private:
    void addPayload(const std::uint8_t* payload, std::size_t size);
    void appendNal(const std::uint8_t* nal, std::size_t size);
    void ended(int nalType);  // a NAL unit of the frame is whole
    void finish();

    int payloadType_;
    Frame building_;
    std::deque<Frame> ready_;
    std::uint32_t timestamp_ = 0;
    std::optional<std::uint16_t> lastSequence_;
    // Where the NAL unit a FU-A is building starts in building_, while one is.
    std::optional<std::size_t> fragmentStart_;
};

}  // namespace zentrik::opencv
