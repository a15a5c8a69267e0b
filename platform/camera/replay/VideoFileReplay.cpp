#include "platform/camera/replay/VideoFileReplay.h"

#include <utility>

#include "platform/ControlError.h"
#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/shared/OversizeMessage.h"

namespace zentrik::opencv {

VideoFileReplay::VideoFileReplay(cv::VideoCapture opened, std::string sourceName,
                                 std::function<void(const std::string&)> notice)
    : capture_(std::move(opened)), sourceName_(std::move(sourceName)), notice_(std::move(notice))
{
}

FrameProducer::Frame VideoFileReplay::next()
{
    if (!end_.empty()) {
        if (endIsClean_) {
            throw SourceEnded(end_);
        }
        throw ControlError(end_);
    }
    cv::Mat frame;
    bool read = false;
    const FfmpegLogHold quiet;  // a damaged video is said once, here, not per frame
    try {
        read = capture_.read(frame) && !frame.empty();
    } catch (const cv::Exception& error) {
        end_ = "cannot read " + sourceName_ + " after " + std::to_string(framesRead_) +
               " frames: " + OpenCvErrorText(error);
    }
    if (!read && end_.empty() && !quiet.firstError().empty()) {
        // The frames that would not decode end the video early: that is no end.
        end_ = sourceName_ +
               (framesRead_ == 0
                    ? ": no frame of it can be read"
                    : ": frame " + std::to_string(framesRead_ + 1) + " cannot be decoded") +
               " (" + quiet.firstError() + ")";
    }
    if (!read) {
        // Reading past the end is not retried: some readers would start over.
        capture_.release();
        if (end_.empty()) {
            endIsClean_ = true;
            end_ = "end of " + sourceName_ + " after " + std::to_string(framesRead_) +
                   " frames: no frames left (open it again to replay)";
        }
        return next();
    }
    if (!quiet.firstError().empty() && notice_ && !std::exchange(passedOverSaid_, true)) {
        notice_(sourceName_ +
                ": frames that do not decode are passed over, the first before frame " +
                std::to_string(framesRead_ + 1) + " (" + quiet.firstError() + ")");
    }
    const std::string label = "frame " + std::to_string(framesRead_ + 1);
    ++framesRead_;
    if (!FrameSizeAllowed(frame.cols, frame.rows)) {
        throw ControlError(OversizeMessage(sourceName_ + " " + label, frame.cols, frame.rows));
    }
    lastTaken_ = frame;
    const auto now = std::chrono::steady_clock::now();
    return {std::move(frame), now, now, label};
}

}  // namespace zentrik::opencv
