#include "platform/camera/v4l2/V4l2Opener.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <grp.h>
#include <linux/videodev2.h>
#include <sys/stat.h>

#include "platform/camera/shared/TryOpen.h"
#include "platform/camera/v4l2/CaptureCapability.h"

namespace zentrik::opencv {
namespace {

// OpenCV's V4L2 reader waits up to 10 s for each frame by default; 2 s lets
// a stopped camera be noticed, and the capture thread be stopped, sooner. A
// value the user set in the environment wins. OpenCV reads it once, at the
// first frame of the first camera, so it is set before any camera opens.
void ShortenCameraWait()
{
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "2", 0); });
}

// The group a user must be in to open the device: the one owning it, which
// is video on most systems (and where it is root, video is what to set up).
std::string DeviceGroup(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_gid != 0) {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found) {
            return found->gr_name;
        }
    }
    return "video";
}

std::string OpenFailure(const std::string& path, int error)
{
    const std::string what = "cannot open camera " + path + ": ";
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return what + "no such device (is a camera plugged in?)";
    case EACCES:
    case EPERM: {
        const std::string group = DeviceGroup(path);
        return what + "permission denied; add your user to the " + group +
               " group (sudo usermod -aG " + group + " $USER) and log in again";
    }
    case EBUSY: return what + "in use by another program; close it";
    default: return what + std::strerror(error);
    }
}

// Empty when the node can capture video in a format OpenCV reads.
std::string CaptureFailure(const std::string& path, const V4l2Device& device,
                           const std::vector<CaptureMode>& modes)
{
    const std::string what = "cannot open camera " + path + ": ";
    const auto caps = device.capabilities();
    if (!caps) {
        return what + "not a V4L2 device";
    }
    if (const std::string cause = CaptureCapabilityFailure(caps->deviceCaps); !cause.empty()) {
        return what + cause;
    }
    if (!modes.empty() && std::none_of(modes.begin(), modes.end(), [](const CaptureMode& mode) {
            return OpenCvConverts(mode.pixelFormat);
        })) {
        std::vector<std::string> offered;
        for (const CaptureMode& mode : modes) {
            const std::string name = PixelFormatName(mode.pixelFormat);
            if (std::find(offered.begin(), offered.end(), name) == offered.end()) {
                offered.push_back(name);
            }
        }
        std::string list;
        for (const std::string& name : offered) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return what + "it offers no pixel format OpenCV can convert, only " + list;
    }
    return {};
}

// The mode goes through OpenCV, which must know the format it converts and
// holds the stream: format, then the size (OpenCV applies a width only
// together with a height), then the rate, which OpenCV takes as a whole
// number; the driver picks its nearest interval.
void SetMode(cv::VideoCapture& capture, const CaptureMode& mode)
{
    try {
        capture.set(cv::CAP_PROP_FOURCC, double(mode.pixelFormat));
        capture.set(cv::CAP_PROP_FRAME_WIDTH, mode.width);
        capture.set(cv::CAP_PROP_FRAME_HEIGHT, mode.height);
        if (mode.rateKnown()) {
            capture.set(cv::CAP_PROP_FPS, std::round(mode.fps()));
        }
    } catch (const cv::Exception&) {
        // The mode the camera ended up in is read back and shown either way.
    }
}

// A camera that delivers in none of its best few modes delivers in none: a
// webcam's dozens would each keep the start-up waiting 2 s more.
constexpr std::size_t kModesTried = 3;

// OpenCV starts streaming at the first grab and waits for a frame as long as
// it waits for any (ShortenCameraWait).
bool DeliversAFrame(cv::VideoCapture& capture)
{
    try {
        return capture.grab();
    } catch (const cv::Exception&) {
        return false;
    }
}

// The modes to try in turn; nothing in a mode stands for OpenCV's own choice.
std::vector<std::optional<CaptureMode>> ModesToTry(const std::vector<CaptureMode>& offered,
                                                   const CameraRequest& request)
{
    if (request.mode) {
        return {request.mode};
    }
    std::vector<std::optional<CaptureMode>> candidates;
    for (const CaptureMode& mode :
         RankCaptureModes(offered, request.leastWidth, request.leastHeight)) {
        if (candidates.size() < kModesTried) {
            candidates.push_back(mode);
        }
    }
    if (candidates.empty()) {
        candidates.push_back(std::nullopt);
    }
    return candidates;
}

std::string Described(const std::optional<CaptureMode>& mode)
{
    return mode ? mode->describe() : std::string("the mode it was in");
}

// Reads on the requested input, and names the input read where there are
// several; the input decides the modes, so this comes first. Empty when the
// input is there, otherwise why not.
std::string SelectInput(const std::string& path, const CameraRequest& request, OpenedCamera& opened)
{
    const std::vector<std::string> inputs = opened.device.inputs();
    if (request.input) {
        const int wanted = *request.input;
        if (wanted < 0 || std::size_t(wanted) >= inputs.size()) {
            return "cannot open camera " + path + ": it has no input " + std::to_string(wanted) +
                   (inputs.empty() ? ", and lists none"
                                   : ", only 0 to " + std::to_string(int(inputs.size()) - 1)) +
                   " (see --list-cameras)";
        }
        if (int error = 0;
            opened.device.currentInput() != wanted && !opened.device.selectInput(wanted, error)) {
            return "cannot open camera " + path + ": cannot select input " +
                   std::to_string(wanted) + ": " +
                   (error == EBUSY ? "in use by another program; close it" : std::strerror(error));
        }
    }
    if (inputs.size() > 1) {
        const int index = opened.device.currentInput().value_or(0);
        opened.input = "input " + std::to_string(index) + " (" +
                       (std::size_t(index) < inputs.size() ? inputs[std::size_t(index)] : "?") +
                       ")";
    }
    return {};
}

}  // namespace

OpenedCamera OpenCamera(const std::string& path, const CameraRequest& request)
{
    OpenedCamera opened{{}, {CameraSource::Kind::Camera, path}, {}};
    ShortenCameraWait();
    int error = 0;
    opened.device = V4l2Device::open(path, error);
    if (!opened.device.isOpen()) {
        opened.failure = OpenFailure(path, error);
        return opened;
    }
    if (const auto caps = opened.device.capabilities()) {
        opened.identity = {caps->driver, caps->card, caps->bus};
    }
    opened.failure = CaptureFailure(path, opened.device, {});
    if (opened.failure.empty()) {
        opened.failure = SelectInput(path, request, opened);
    }
    std::vector<CaptureMode> modes;
    if (opened.failure.empty()) {
        modes = opened.device.modes({request.leastWidth, request.leastHeight});
        opened.failure = CaptureFailure(path, opened.device, modes);
    }
    if (!opened.failure.empty()) {
        opened.device = V4l2Device();
        return opened;
    }
    opened.original = opened.device.currentMode();
    const std::vector<std::optional<CaptureMode>> candidates = ModesToTry(modes, request);
    const std::string what = "camera " + path + ": ";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (std::string raised; !TryOpen(opened.capture, path, cv::CAP_V4L2, {}, &raised)) {
            opened.failure = "cannot open camera " + path +
                             (opened.device.busy() ? ": in use by another program; close it"
                                                   : ": OpenCV's V4L2 reader cannot open it") +
                             (raised.empty() ? std::string() : " (" + raised + ")");
            opened.device = V4l2Device();
            return opened;
        }
        if (candidates[i]) {
            SetMode(opened.capture, *candidates[i]);
        }
        if (DeliversAFrame(opened.capture)) {
            opened.mode = opened.device.currentMode();
            return opened;
        }
        // OpenCV's reader does not recover from a timeout: the next mode
        // needs a capture of its own.
        opened.capture.release();
        const std::string given = Described(candidates[i]);
        if (i + 1 < candidates.size()) {
            opened.notes.push_back(what + "no frame within 2 s in " + given + "; trying " +
                                   Described(candidates[i + 1]));
        } else {
            opened.failure =
                "cannot open camera " + path + ": no frame within 2 s in " +
                (candidates.size() > 1 ? "any of the " + std::to_string(candidates.size()) +
                                             " modes tried, the last " + given
                                       : given) +
                "; check its cable and, for a capture card, that its source sends a picture";
        }
    }
    if (int ignored = 0; opened.original) {
        opened.device.setMode(*opened.original, ignored);  // as another program left it
    }
    opened.device = V4l2Device();
    return opened;
}

OpenedCamera OpenFirstCamera(const CameraRequest& request)
{
    const std::vector<std::string> candidates = CameraCandidates();
    OpenedCamera first = OpenCamera(candidates.front(), request);
    if (first.failure.empty()) {
        return first;
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        OpenedCamera next = OpenCamera(candidates[i], request);
        if (next.failure.empty()) {
            return next;
        }
    }
    if (candidates.size() > 1) {
        first.failure += "; no other /dev/video* device opened either";
    }
    return first;
}

OpenedCamera OpenCameraLike(const CameraIdentity& identity, const std::string& path,
                            const CameraRequest& request)
{
    OpenedCamera there = OpenCamera(path, request);
    if (there.failure.empty() && there.identity == identity) {
        return there;
    }
    if (there.failure.empty()) {
        there.capture.release();
        there.device = V4l2Device();
        there.failure = "cannot open camera " + path + ": another camera is there now";
    }
    for (const std::string& candidate : CameraCandidates()) {
        if (candidate != path && IdentityAt(candidate) == identity) {
            OpenedCamera found = OpenCamera(candidate, request);
            if (found.failure.empty() && found.identity == identity) {
                return found;
            }
        }
    }
    return there;
}

}  // namespace zentrik::opencv
