#pragma once

#include <chrono>

namespace zentrik::opencv {

// How long FFmpeg may block opening or reading a stream before it gives up.
// They also bound how long stopping the capture thread can take while it
// waits on a silent stream.
struct StreamTimeouts {
    std::chrono::milliseconds open{5000};
    std::chrono::milliseconds read{2000};
};

}  // namespace zentrik::opencv
