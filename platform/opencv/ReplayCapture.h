#pragma once

#include <string>

#include <opencv2/videoio.hpp>

#include "platform/opencv/FrameSource.h"

namespace zentrik::opencv {

// A recording (video file or image sequence) replayed one frame per grab,
// in order, none skipped. No thread: the grab reads the frame itself. Once
// the recording has run out every later grab fails.
class ReplayCapture final : public FrameSource {
public:
    ReplayCapture(cv::VideoCapture opened, std::string sourceName);

    Frame next() override;
    cv::Mat newestForView() const override { return lastTaken_; }

private:
    cv::VideoCapture capture_;
    const std::string sourceName_;
    cv::Mat lastTaken_;
    bool ended_ = false;
};

}  // namespace zentrik::opencv
