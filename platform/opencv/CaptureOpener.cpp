#include "platform/opencv/CaptureOpener.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <vector>

namespace zentrik::opencv {
namespace {

namespace fs = std::filesystem;
using Kind = CameraSource::Kind;

// OpenCV's V4L2 reader waits up to 10 s for each frame by default; 2 s lets
// a stopped camera be noticed, and the capture thread be stopped, sooner. A
// value the user set in the environment wins. OpenCV reads it once, at the
// first frame of the first camera, so it is set before any camera opens.
void ShortenCameraWait()
{
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "2", 0); });
}

// /dev/video0 first, then the other /dev/videoN that exist, in number order.
std::vector<std::string> CameraCandidates()
{
    std::vector<int> numbers{0};
    static const std::regex videoDevice("video([0-9]+)");
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", ignored)) {
        std::smatch match;
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, match, videoDevice) && match[1] != "0") {
            numbers.push_back(std::stoi(match[1]));
        }
    }
    std::sort(numbers.begin() + 1, numbers.end());
    std::vector<std::string> paths;
    for (int number : numbers) {
        paths.push_back("/dev/video" + std::to_string(number));
    }
    return paths;
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters = {})
{
    try {
        return capture.open(location, backend, parameters) && capture.isOpened();
    } catch (const cv::Exception&) {
        return false;
    }
}

OpenedCapture OpenCamera(const std::string& path)
{
    OpenedCapture opened{{}, {Kind::Camera, path}, {}};
    ShortenCameraWait();
    if (!Exists(path)) {
        opened.failure = "cannot open camera " + path +
                         ": no such device (connect a camera, or choose another with --camera)";
    } else if (!TryOpen(opened.capture, path, cv::CAP_V4L2)) {
        opened.failure = "cannot open camera " + path +
                         ": not a video capture device, or in use by another program";
    }
    return opened;
}

OpenedCapture OpenFirstCamera()
{
    const std::vector<std::string> candidates = CameraCandidates();
    OpenedCapture first = OpenCamera(candidates.front());
    if (first.failure.empty()) {
        return first;
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        OpenedCapture next = OpenCamera(candidates[i]);
        if (next.failure.empty()) {
            return next;
        }
    }
    if (candidates.size() > 1) {
        first.failure += "; no other /dev/video* device opened either";
    }
    return first;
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

OpenedCapture OpenCapture(const CameraSource& source, const StreamTimeouts& timeouts)
{
    switch (source.kind) {
    case Kind::FirstCamera: return OpenFirstCamera();
    case Kind::Camera: return OpenCamera(source.location);
    case Kind::Stream: return OpenStream(source, timeouts);
    case Kind::ImageSequence: return OpenImageSequence(source);
    case Kind::VideoFile: return OpenVideoFile(source);
    }
    return {{}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
