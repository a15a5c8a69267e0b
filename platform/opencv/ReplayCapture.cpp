/*
 * Reads a recording on the caller's own thread, one frame per call, and turns its end or a read
 * error into a lasting failure.
 */
#include "platform/opencv/ReplayCapture.h"

#include <utility>

#include "platform/ControlError.h"

namespace zentrik::opencv {

ReplayCapture::ReplayCapture(cv::VideoCapture opened, std::string sourceName)
    : capture_(std::move(opened)), sourceName_(std::move(sourceName))
{
}

FrameSource::Frame ReplayCapture::next()
{
    if (ended_) {
        throw ControlError("end of " + sourceName_ + ": no frames left (open it again to replay)");
    }
    cv::Mat frame;
    try {
        ended_ = !capture_.read(frame) || frame.empty();
    } catch (const cv::Exception& error) {
        ended_ = true;
        throw ControlError("cannot read " + sourceName_ + ": " + error.what());
    }
    if (ended_) {
        // Reading past the end is not retried: some readers would start over.
        capture_.release();
        // ended_ is set by now, so this call goes no further than the throw at the top.
        return next();
    }
    // Copying a cv::Mat shares the pixels, so this costs no image copy.
    lastTaken_ = frame;
    const auto now = std::chrono::steady_clock::now();
    return {std::move(frame), now, now};
}

}  // namespace zentrik::opencv
