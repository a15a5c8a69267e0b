#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/stream/ScaledJpeg.h"

namespace zentrik::opencv {

// A V4L2 camera's MJPEG frames, kept on the capture thread as the driver
// gave them and decoded only when a grab or the live view takes one: a
// cycle uses one frame in twenty or more of a 30 fps camera, and a 720p
// frame costs several times as much decoded whole as scaled. The decoder is
// the one MJPEG streams use, so a damaged frame is refused in the same words.
class CameraJpeg {
public:
    // The frame decoded at the smallest scale that still covers `least`,
    // 8-bit BGR. Throws ControlError when it is cut short (a short buffer
    // from the driver, or one written short), corrupt, no JPEG at all, or
    // claims more pixels than a camera picture may have, naming the camera
    // as `sourceName`.
    cv::Mat decode(const cv::Mat& kept, cv::Size least, const std::string& sourceName);

private:
    ScaledJpeg decoder_{ScaledJpeg::TooSmall::DecodedWhole};
};

}  // namespace zentrik::opencv
