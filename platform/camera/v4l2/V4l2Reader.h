#pragma once

#include <chrono>

#include <opencv2/videoio.hpp>

#include "platform/camera/shared/LiveReader.h"

namespace zentrik::opencv {

// A V4L2 camera read through OpenCV's capture. Its controls are not set
// here but on a handle of their own (CameraSettings). A camera sending JPEG
// (KeptCompressed) is read with OpenCV's conversion off: each frame is then
// the driver's buffer as it came, its used bytes alone, in a one-row Mat.
class V4l2Reader final : public LiveReader {
public:
    // `wait` is how long OpenCV's V4L2 reader waits for a frame before it
    // gives up, which tells a silent camera from one that went away.
    V4l2Reader(cv::VideoCapture opened, std::chrono::milliseconds wait, bool keepCompressed);

    bool read(cv::Mat& frame, std::string& why) override;
    std::optional<std::chrono::steady_clock::time_point> captureTime() override;

private:
    cv::VideoCapture capture_;
    const std::chrono::milliseconds wait_;
};

}  // namespace zentrik::opencv
