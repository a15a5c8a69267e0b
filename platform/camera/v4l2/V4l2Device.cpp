/*
 * Wraps one V4L2 device node in a movable handle that owns its file descriptor, and turns the
 * driver's ioctls into optionals, bools and error numbers. open() gives a handle, empty on
 * failure, and the destructor or a move assignment closes it. The ioctls go through
 * ioctlRetrying(), whose callers read errno straight after a failure. Enumerations count an index
 * up from 0 until the driver refuses it; modes() nests three of them, for formats, sizes and
 * intervals.
 */
#include "platform/camera/v4l2/V4l2Device.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zentrik::opencv {
namespace {

std::string Text(const __u8* bytes, std::size_t size)
{
    // The length is bounded by the field, so a name that fills it without a closing zero is not
    // read past its end.
    const auto* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

}  // namespace

V4l2Device V4l2Device::open(const std::string& path, int& error)
{
    // Close-on-exec keeps a program started from this one from inheriting the descriptor and
    // holding the device open after this handle is closed.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd < 0 ? V4l2Device() : V4l2Device(fd, path);
}

V4l2Device::~V4l2Device()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source is left with -1, so its destructor closes nothing; with the number in both objects
// the descriptor would be closed twice.
V4l2Device::V4l2Device(V4l2Device&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

V4l2Device& V4l2Device::operator=(V4l2Device&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

int V4l2Device::ioctlRetrying(unsigned long request, void* argument) const
{
    int result = 0;
    do {
        // A signal can interrupt the call before it has done its work; any other failure is
        // returned at once with errno as the driver left it.
        result = ::ioctl(fd_, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::optional<V4l2Device::Capabilities> V4l2Device::capabilities() const
{
    v4l2_capability caps{};
    if (ioctlRetrying(VIDIOC_QUERYCAP, &caps) < 0) {
        return std::nullopt;
    }
    // device_caps describes this node alone, while capabilities covers the whole physical device:
    // by the latter a webcam's metadata node would look like a capture node too.
    const std::uint32_t deviceCaps =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return Capabilities{Text(caps.driver, sizeof caps.driver), Text(caps.card, sizeof caps.card),
                        Text(caps.bus_info, sizeof caps.bus_info), deviceCaps};
}

std::vector<std::string> V4l2Device::inputs() const
{
    std::vector<std::string> names;
    v4l2_input input{};
    for (; ioctlRetrying(VIDIOC_ENUMINPUT, &input) == 0; ++input.index) {
        names.push_back(Text(input.name, sizeof input.name));
    }
    return names;
}

std::optional<int> V4l2Device::currentInput() const
{
    int index = 0;
    if (ioctlRetrying(VIDIOC_G_INPUT, &index) < 0) {
        return std::nullopt;
    }
    return index;
}

bool V4l2Device::selectInput(int index, int& error)
{
    const bool selected = ioctlRetrying(VIDIOC_S_INPUT, &index) == 0;
    error = selected ? 0 : errno;
    return selected;
}

std::vector<CaptureMode> V4l2Device::modes(FrameSize least) const
{
    std::vector<CaptureMode> modes;
    std::optional<FrameSize> current;
    // The size the device is in now decides which size is taken from a range; when it cannot be
    // read, SizeInRange() goes by shape and `least`.
    if (const auto mode = currentMode()) {
        current = FrameSize{mode->width, mode->height};
    }
    const auto addIntervals = [&](std::uint32_t format, std::uint32_t width, std::uint32_t height) {
        // Tells after the loop whether the driver listed an interval for this size.
        const std::size_t before = modes.size();
        v4l2_frmivalenum interval{};
        interval.pixel_format = format;
        interval.width = width;
        interval.height = height;
        const auto add = [&](const v4l2_fract& f) {
            modes.push_back({format, int(width), int(height), f.numerator, f.denominator});
        };
        for (; ioctlRetrying(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
            if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                add(interval.discrete);
            } else {
                add(interval.stepwise.min);  // the shortest interval: the highest rate
                add(interval.stepwise.max);
                // A range is a single answer that covers all its intervals, so there is no next
                // index to ask for. With equal ends the mode is listed twice, and
                // RankCaptureModes() keeps one.
                break;
            }
        }
        if (modes.size() == before) {
            add({0, 0});  // capture cards and loopback devices list no interval
        }
    };
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (; ioctlRetrying(VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (; ioctlRetrying(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                addIntervals(format.pixelformat, size.discrete.width, size.discrete.height);
            } else {
                const auto& range = size.stepwise;
                const auto taken = SizeInRange({{int(range.min_width), int(range.min_height)},
                                                {int(range.max_width), int(range.max_height)},
                                                {int(range.step_width), int(range.step_height)}},
                                               current, least);
                // With no fitting size in the range, the format adds no mode at all.
                if (taken) {
                    addIntervals(format.pixelformat, taken->width, taken->height);
                }
                break;
            }
        }
    }
    return modes;
}

std::optional<CaptureMode> V4l2Device::currentMode() const
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(VIDIOC_G_FMT, &format) < 0) {
        return std::nullopt;
    }
    // The interval starts as 0/0 and stays so when the driver does not report one, which
    // rateKnown() reads as unknown.
    CaptureMode mode{format.fmt.pix.pixelformat, int(format.fmt.pix.width),
                     int(format.fmt.pix.height), 0, 0};
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(VIDIOC_G_PARM, &parameters) == 0) {
        mode.intervalNumerator = parameters.parm.capture.timeperframe.numerator;
        mode.intervalDenominator = parameters.parm.capture.timeperframe.denominator;
    }
    return mode;
}

// True means the driver accepted the calls, not that it is in exactly this mode: V4L2 lets a
// driver adjust the size or the interval to the nearest it supports. currentMode() tells what was
// really set.
bool V4l2Device::setMode(const CaptureMode& mode, int& error)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starts from the present format so that the fields not set below, such as the field order,
    // keep values the driver knows.
    if (ioctlRetrying(VIDIOC_G_FMT, &format) < 0) {
        error = errno;
        return false;
    }
    format.fmt.pix.pixelformat = mode.pixelFormat;
    format.fmt.pix.width = std::uint32_t(mode.width);
    format.fmt.pix.height = std::uint32_t(mode.height);
    format.fmt.pix.bytesperline = 0;  // the driver's own for the size
    format.fmt.pix.sizeimage = 0;
    if (ioctlRetrying(VIDIOC_S_FMT, &format) < 0) {
        error = errno;
        return false;
    }
    if (mode.rateKnown()) {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe = {mode.intervalNumerator, mode.intervalDenominator};
        // The rate comes after the format because a new format may reset the interval. ENOTTY
        // means the driver has no such call, and the format alone then counts as success.
        if (ioctlRetrying(VIDIOC_S_PARM, &parameters) < 0 && errno != ENOTTY) {
            error = errno;
            return false;
        }
    }
    error = 0;
    return true;
}

bool V4l2Device::busy() const
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Writes back the very format just read, so an idle device stays as it is, while one whose
    // buffers are in use answers EBUSY. The order matters: errno is read right after the failed
    // write.
    return ioctlRetrying(VIDIOC_G_FMT, &format) == 0 && ioctlRetrying(VIDIOC_S_FMT, &format) < 0 &&
           errno == EBUSY;
}

std::optional<V4l2Device::Control> V4l2Device::control(std::uint32_t id) const
{
    v4l2_queryctrl query{};
    query.id = id;
    // A disabled control counts as missing. A read-only one is returned with its flags, and the
    // caller decides.
    if (ioctlRetrying(VIDIOC_QUERYCTRL, &query) < 0 || query.id != id ||
        (query.flags & V4L2_CTRL_FLAG_DISABLED)) {
        return std::nullopt;
    }
    // A step of 0 or less is given as 1, so callers can divide by it.
    return Control{id,
                   Text(query.name, sizeof query.name),
                   query.type,
                   query.minimum,
                   query.maximum,
                   query.step > 0 ? query.step : 1,
                   query.flags};
}

std::optional<std::int32_t> V4l2Device::value(std::uint32_t id, int& error) const
{
    v4l2_control control{};
    control.id = id;
    if (ioctlRetrying(VIDIOC_G_CTRL, &control) < 0) {
        error = errno;
        return std::nullopt;
    }
    // Cleared on success, so an error left from an earlier call is not mistaken for this one's.
    error = 0;
    return control.value;
}

bool V4l2Device::setValue(std::uint32_t id, std::int32_t value, int& error)
{
    v4l2_control control{};
    control.id = id;
    control.value = value;
    // The driver checks the range: it may refuse a value outside it or move it to the nearest
    // allowed one and still succeed.
    const bool set = ioctlRetrying(VIDIOC_S_CTRL, &control) == 0;
    error = set ? 0 : errno;
    return set;
}

}  // namespace zentrik::opencv
