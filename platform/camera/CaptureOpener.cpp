#include "platform/camera/CaptureOpener.h"

#include <filesystem>
#include <vector>

#include "platform/camera/v4l2/V4l2Opener.h"
#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/shared/OversizeMessage.h"

namespace zentrik::opencv {
namespace {

namespace fs = std::filesystem;
using Kind = CameraSource::Kind;

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A video's pictures as its header states them: refused before any is read
// when larger than a camera picture may be.
void RefuseOversize(OpenedCapture& opened)
{
    const auto width = std::int64_t(opened.capture.get(cv::CAP_PROP_FRAME_WIDTH));
    const auto height = std::int64_t(opened.capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    if ((width > 0 || height > 0) && !FrameSizeAllowed(width, height)) {
        opened.capture.release();
        opened.failure =
            "cannot open " +
            OversizeMessage(opened.source.describe() + ", whose header", width, height);
    }
}

OpenedCapture OpenVideoFile(const CameraSource& source)
{
    OpenedCapture opened{{}, source, {}};
    // Opening decodes the first frames: a damaged video is said by the
    // replay, once, not by FFmpeg for each of them.
    const FfmpegLogHold quiet;
    std::string raised;
    if (!Exists(source.location)) {
        opened.failure = "cannot open " + source.describe() + ": no such file";
    } else if (!TryOpen(opened.capture, source.location, cv::CAP_FFMPEG, {}, &raised)) {
        opened.failure = "cannot open " + source.describe() + ": not a video FFmpeg can read" +
                         (raised.empty() ? std::string() : " (" + raised + ")");
    } else {
        RefuseOversize(opened);
    }
    // OpenCV's FFmpeg reader puts its own log callback in while it opens,
    // when OPENCV_FFMPEG_LOGLEVEL is set; FFmpeg's log is ours again after.
    RouteFfmpegLog();
    return opened;
}

}  // namespace

bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters, std::string* raised)
{
    try {
        return capture.open(location, backend, parameters) && capture.isOpened();
    } catch (const cv::Exception& error) {
        if (raised) {
            *raised = OpenCvErrorText(error);
        }
        return false;
    }
}

OpenedCapture OpenCapture(const CameraSource& source, const CameraRequest& camera)
{
    switch (source.kind) {
    case Kind::FirstCamera: return OpenFirstCamera(camera);
    case Kind::Camera: return OpenCamera(source.location, camera);
    case Kind::Stream: break;         // StreamReader's
    case Kind::ImageSequence: break;  // ImageSequence's, checking each file first
    case Kind::VideoFile: return OpenVideoFile(source);
    }
    return {{}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
