/*
 * Opens a capture for a source, picking the opener by the source's kind. Files and image sequences
 * go through TryOpen() with a fixed backend, while the two camera kinds are passed on with the
 * camera request. A failed open of a file or sequence comes back as text in `failure`, so callers
 * check that before using the capture.
 */
#include "platform/opencv/CaptureOpener.h"

#include <filesystem>
#include <vector>

#include "platform/opencv/CameraOpener.h"
#include "platform/opencv/FfmpegLog.h"

namespace zentrik::opencv {
namespace {

namespace fs = std::filesystem;
using Kind = CameraSource::Kind;

// The error_code overload returns false on an error instead of throwing, so a path that cannot be
// examined counts as missing.
bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

OpenedCapture OpenVideoFile(const CameraSource& source)
{
    OpenedCapture opened{{}, source, {}};
    // Checking first gives a missing file its own message, apart from one that exists but does not
    // open.
    if (!Exists(source.location)) {
        opened.failure = "cannot open " + source.describe() + ": no such file";
    } else if (!TryOpen(opened.capture, source.location, cv::CAP_FFMPEG)) {
        opened.failure = "cannot open " + source.describe() + ": not a video FFmpeg can read";
    }
    // OpenCV's FFmpeg reader puts its own log callback in while it opens,
    // when OPENCV_FFMPEG_LOGLEVEL is set; FFmpeg's log is ours again after.
    RouteFfmpegLog();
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
    // A cv::Exception from the backend becomes a plain false, so callers handle one kind of
    // failure.
    try {
        return capture.open(location, backend, parameters) && capture.isOpened();
    } catch (const cv::Exception&) {
        return false;
    }
}

OpenedCapture OpenCapture(const CameraSource& source, const CameraRequest& camera)
{
    switch (source.kind) {
    case Kind::FirstCamera: return OpenFirstCamera(camera);
    case Kind::Camera: return OpenCamera(source.location, camera);
    case Kind::Stream: break;  // StreamReader's
    case Kind::ImageSequence: return OpenImageSequence(source);
    case Kind::VideoFile: return OpenVideoFile(source);
    }
    // Reached by Stream, which leaves the switch through its break, and by values outside the
    // enum; the capture returned is unopened.
    return {{}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
