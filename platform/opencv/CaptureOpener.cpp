#include "platform/opencv/CaptureOpener.h"

#include <filesystem>
#include <vector>

#include "platform/opencv/CameraOpener.h"

namespace zentrik::opencv {
namespace {

namespace fs = std::filesystem;
using Kind = CameraSource::Kind;

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The timeouts go to this capture alone. FFmpeg's own options
// (OPENCV_FFMPEG_CAPTURE_OPTIONS, e.g. "rtsp_transport;tcp") are left to the
// user's environment: nothing here sets them.
OpenedCapture OpenStream(const CameraSource& source, const StreamTimeouts& timeouts)
{
    OpenedCapture opened{{}, source, {}};
    const std::vector<int> parameters{
        cv::CAP_PROP_OPEN_TIMEOUT_MSEC,
        int(timeouts.open.count()),
        cv::CAP_PROP_READ_TIMEOUT_MSEC,
        int(timeouts.read.count()),
    };
    if (!TryOpen(opened.capture, source.location, cv::CAP_FFMPEG, parameters)) {
        opened.failure = "cannot open " + source.describe() +
                         ": no answer, or not a video stream FFmpeg can read (check the URL)";
    }
    return opened;
}

OpenedCapture OpenVideoFile(const CameraSource& source)
{
    OpenedCapture opened{{}, source, {}};
    if (!Exists(source.location)) {
        opened.failure = "cannot open " + source.describe() + ": no such file";
    } else if (!TryOpen(opened.capture, source.location, cv::CAP_FFMPEG)) {
        opened.failure = "cannot open " + source.describe() + ": not a video FFmpeg can read";
    }
    return opened;
}

OpenedCapture OpenImageSequence(const CameraSource& source)
{
    OpenedCapture opened{{}, source, {}};
    if (!TryOpen(opened.capture, source.location, cv::CAP_IMAGES)) {
        opened.failure = "cannot open " + source.describe() +
                         ": no readable image numbered 0 or 1 matches the pattern";
    }
    return opened;
}

}  // namespace

bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters)
{
    try {
        return capture.open(location, backend, parameters) && capture.isOpened();
    } catch (const cv::Exception&) {
        return false;
    }
}

OpenedCapture OpenCapture(const CameraSource& source, const StreamTimeouts& timeouts,
                          const CameraRequest& camera)
{
    switch (source.kind) {
    case Kind::FirstCamera: return OpenFirstCamera(camera);
    case Kind::Camera: return OpenCamera(source.location, camera);
    case Kind::Stream: return OpenStream(source, timeouts);
    case Kind::ImageSequence: return OpenImageSequence(source);
    case Kind::VideoFile: return OpenVideoFile(source);
    }
    return {{}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
