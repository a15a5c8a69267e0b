#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zentrik::opencv {

struct H264Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The picture size the first H.264 sequence parameter set in `data` states,
// in whole macroblocks as the decoder allocates it, read without decoding:
// so that a stream's claim can be refused in its own numbers before the
// decoder turns it down as "no frame!". `data` is Annex B (NAL units after
// start codes, as MPEG-TS and RTSP give them) or an avcC record (an MP4's
// extradata). Reads up to the first slice only. Nullopt when no parameter
// set comes before it, or it is cut short.
std::optional<H264Size> H264StatedSize(const std::uint8_t* data, std::size_t size);

}  // namespace zentrik::opencv
