#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/videoio.hpp>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/FrameProducer.h"

namespace zentrik::opencv {

// A video file replayed one frame per grab, in order, none skipped. No
// thread: the grab reads the frame itself. Once the video has run out every
// later grab fails with SourceEnded; one that OpenCV cannot read on fails
// with ControlError. (Image sequences have a reader of their own,
// ImageSequenceReplay.)
class VideoFileReplay final : public FrameProducer {
public:
    // Opens the video file through OpenCV's FFmpeg reader alone, or returns
    // null with `failure` naming the file and the cause: no such file, not a
    // video FFmpeg can read, pictures larger than a camera picture may be.
    static std::unique_ptr<VideoFileReplay> open(const CameraSource& source,
                                                 std::function<void(const std::string&)> notice,
                                                 std::string& failure);

    // `notice` gets one line, once, when frames that do not decode are
    // passed over: the video plays on without them.
    VideoFileReplay(cv::VideoCapture opened, std::string sourceName,
                    std::function<void(const std::string&)> notice = {});

    Frame next() override;
    cv::Mat newestForView(cv::Size) const override { return lastTaken_; }

private:
    cv::VideoCapture capture_;
    const std::string sourceName_;
    const std::function<void(const std::string&)> notice_;
    bool passedOverSaid_ = false;
    cv::Mat lastTaken_;
    long long framesRead_ = 0;
    // Once the video has ended: the message every later grab fails with,
    // and whether it played to its end.
    std::string end_;
    bool endIsClean_ = false;
};

}  // namespace zentrik::opencv
