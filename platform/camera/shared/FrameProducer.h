#pragma once

#include <chrono>
#include <string>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// Where the control's pictures come from: a live capture or a replay.
// Called on the GUI thread only.
class FrameProducer {
public:
    struct Frame {
        cv::Mat image;  // shared, never written to once handed out
        // When the capture thread (or, for a replay, the request) got it.
        std::chrono::steady_clock::time_point arrival;
        // When the camera took it, where it says (a V4L2 buffer's
        // timestamp); otherwise the arrival.
        std::chrono::steady_clock::time_point captured;
        // Which frame of a recording it is, for messages: "frame file
        // x/003.png", "frame 3". Empty for a live source.
        std::string label = {};
    };

    virtual ~FrameProducer() = default;

    // The next picture for a grab; throws ControlError when there is none.
    virtual Frame next() = 0;

    // What the live view shows, fitted into `box` (pixels): for a live
    // source the newest frame captured (one kept compressed decoded to that
    // size), for a replay the one the last grab took. Empty when there is
    // none.
    virtual cv::Mat newestForView(cv::Size box) const = 0;
};

}  // namespace zentrik::opencv
