#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera/v4l2/CaptureMode.h"

namespace zentrik::opencv {

// A handle on a V4L2 device of its own, beside the one OpenCV streams on:
// what the camera can deliver, the mode it is in, and its controls, which
// OpenCV maps only in part. Controls are the device's, whichever handle sets
// them. Not safe to use from two threads at once.
class V4l2Device {
public:
    // Opens `path` for reading and writing without blocking; on failure
    // `error` is set to the errno value and the result is closed.
    static V4l2Device open(const std::string& path, int& error);

    V4l2Device() = default;
    ~V4l2Device();
    V4l2Device(V4l2Device&& other) noexcept;
    V4l2Device& operator=(V4l2Device&& other) noexcept;
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // What VIDIOC_QUERYCAP says of this node; false when it is no V4L2
    // device at all.
    struct Capabilities {
        std::string driver;
        std::string card;
        std::string bus;               // where it is plugged: "usb-0000:00:14.0-1"
        std::uint32_t deviceCaps = 0;  // of this node, not of the whole device
    };
    std::optional<Capabilities> capabilities() const;

    // The device's video inputs in index order (a webcam has one; a capture
    // card, a camera, HDMI, S-Video...), and the one it reads now.
    std::vector<std::string> inputs() const;
    std::optional<int> currentInput() const;
    // On failure `error` is set to the errno value.
    bool selectInput(int index, int& error);

    // Every format, size and frame interval the camera lists. A stepwise or
    // continuous range of sizes gives the one size SizeInRange() takes from
    // it for pictures of `least`; a range of intervals its two ends; a size
    // whose intervals the driver does not list, one mode of unknown rate.
    std::vector<CaptureMode> modes(FrameSize least = {160, 120}) const;
    // The format and interval the device is set to; nothing when it says
    // neither.
    std::optional<CaptureMode> currentMode() const;
    // Sets the format, then the interval when known; false with `error` set
    // to the errno value when the device refuses either.
    bool setMode(const CaptureMode& mode, int& error);
    // Whether another handle holds the capture queue (another program
    // streams): setting the format the device already has is refused as busy.
    bool busy() const;

    struct Control {
        std::uint32_t id = 0;
        std::string name;
        std::uint32_t type = 0;  // V4L2_CTRL_TYPE_*
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::int32_t step = 1;
        std::uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
    };
    // Nothing when the device has no such control, or it is disabled.
    std::optional<Control> control(std::uint32_t id) const;
    // On failure `error` is set to the errno value.
    std::optional<std::int32_t> value(std::uint32_t id, int& error) const;
    bool setValue(std::uint32_t id, std::int32_t value, int& error);

private:
    V4l2Device(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int ioctlRetrying(unsigned long request, void* argument) const;

    int fd_ = -1;
    std::string path_;
};

}  // namespace zentrik::opencv
