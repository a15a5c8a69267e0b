#pragma once

#include <chrono>
#include <string>

#include <opencv2/videoio.hpp>

#include "platform/opencv/CameraSource.h"

namespace zentrik::opencv {

// How long FFmpeg may block opening or reading a stream before it gives up.
// They also bound how long stopping the capture thread can take while it
// waits on a silent stream.
struct StreamTimeouts {
    std::chrono::milliseconds open{5000};
    std::chrono::milliseconds read{2000};
};

struct OpenedCapture {
    cv::VideoCapture capture;  // open unless `failure` says why not
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
};

// Opens the source through the one OpenCV backend meant for it: V4L2 for
// cameras, FFmpeg for streams and video files, the image-sequence reader for
// patterns. Never the automatic choice, which probes every backend (slow,
// and noisy on stderr).
OpenedCapture OpenCapture(const CameraSource& source, const StreamTimeouts& timeouts);

}  // namespace zentrik::opencv
