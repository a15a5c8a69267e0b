#pragma once

#include <cstdint>
#include <string>

namespace zentrik::opencv {

// Why a node with these device capabilities (V4L2_CAP_*) cannot be read as a
// camera here, e.g. "not a video capture device (a metadata node)"; empty
// when it can. A media-controller node is refused before it is streamed on:
// its pipeline must be set up through the media device first, and its
// stream-on would only fail with a broken pipe.
std::string CaptureCapabilityFailure(std::uint32_t deviceCaps);

}  // namespace zentrik::opencv
