#include "platform/camera/replay/VideoFileReplay.h"

#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/ControlError.h"
#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/shared/OversizeMessage.h"
#include "platform/camera/shared/TryOpen.h"

namespace zentrik::opencv {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A video's pictures as its header states them: refused before any is read
// when larger than a camera picture may be.
std::string OversizeFailure(cv::VideoCapture& capture, const CameraSource& source)
{
    const auto width = std::int64_t(capture.get(cv::CAP_PROP_FRAME_WIDTH));
    const auto height = std::int64_t(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    if ((width > 0 || height > 0) && !FrameSizeAllowed(width, height)) {
        return "cannot open " +
               OversizeMessage(source.describe() + ", whose header", width, height);
    }
    return {};
}

}  // namespace

std::unique_ptr<VideoFileReplay> VideoFileReplay::open(
    const CameraSource& source, std::function<void(const std::string&)> notice,
    std::string& failure)
{
    cv::VideoCapture capture;
    failure.clear();
    {
        // Opening decodes the first frames: a damaged video is said by the
        // replay, once, not by FFmpeg for each of them.
        const FfmpegLogHold quiet;
        std::string raised;
        if (!Exists(source.location)) {
            failure = "cannot open " + source.describe() + ": no such file";
        } else if (!TryOpen(capture, source.location, cv::CAP_FFMPEG, {}, &raised)) {
            failure = "cannot open " + source.describe() + ": not a video FFmpeg can read" +
                      (raised.empty() ? std::string() : " (" + raised + ")");
        } else {
            failure = OversizeFailure(capture, source);
            if (!failure.empty()) {
                capture.release();
            }
        }
        // OpenCV's FFmpeg reader puts its own log callback in while it opens,
        // when OPENCV_FFMPEG_LOGLEVEL is set; FFmpeg's log is ours again after.
        RouteFfmpegLog();
    }
    if (!failure.empty()) {
        return nullptr;
    }
    return std::make_unique<VideoFileReplay>(std::move(capture), source.describe(),
                                             std::move(notice));
}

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
