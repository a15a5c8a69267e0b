#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/camera/shared/CameraSetting.h"
#include "platform/camera/v4l2/CaptureMode.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik::opencv {

// What to tell the user when an absolute exposure (V4L2's, in units of
// 100 us) lasts longer than a frame of `mode`: what it asks for and the rate
// the camera falls to. Nothing when it fits, or the mode's rate is unknown.
std::optional<std::string> LongExposureText(std::int32_t exposure, const CaptureMode& mode);

// The program's settings on a V4L2 camera's own controls, kept for the life
// of the camera control: made again on the device after a reconnect, and
// undone at the end, since V4L2 controls outlive the program that set them
// and a webcam left in manual exposure stays so for every other program.
//
// A manual value takes effect only with its automatic mode off, so setting
// the exposure or the gain turns automatic exposure or gain off first. A
// setting the camera has no control for is refused, and said once.
//
// Safe to call from any thread: the GUI thread sets, the capture thread
// attaches and detaches the device as it loses and finds it again.
class CameraSettings final : public CameraSettingTarget {
public:
    // `cameraName` starts the notices ("camera /dev/video0").
    CameraSettings(std::string cameraName, Notice notice);
    // Restores.
    ~CameraSettings() override;

    CameraSettings(const CameraSettings&) = delete;
    CameraSettings& operator=(const CameraSettings&) = delete;

    // The handle to set controls through: the camera opened or reopened.
    // Everything set so far is set again on it, in the order first set. A
    // camera found again under another node is named anew.
    void attach(V4l2Device device);
    void attach(V4l2Device device, std::string cameraName);
    // The camera is lost: closes the handle, for a device comes back only
    // once every handle on it is closed. Settings made meanwhile wait for
    // the next attach.
    void detach();

    // The mode the camera delivers in, which bounds the exposure it can
    // give without slowing down, and the mode it was in before, which
    // restore() gives back.
    void deliversIn(std::optional<CaptureMode> mode, std::optional<CaptureMode> original);

    // True when the camera took the value. An exposure longer than a frame
    // is said once, until one fits again.
    bool set(CameraSetting setting, std::int32_t value) override;

    // Gives each control the program changed the value it had before the
    // first change, in the reverse order of the changes (the gain before
    // automatic gain goes back on), then the device its mode from before,
    // when it was another; the capture must have let the device go. What the
    // device refuses is said.
    void restore();

private:
    struct Original {
        std::uint32_t id;
        std::string name;
        std::int32_t value;
    };

    // Under the lock: the handle taken, everything requested set on it.
    void reapply(V4l2Device device);
    bool apply(CameraSetting setting, std::int32_t value);
    bool change(const V4l2Device::Control& control, std::int32_t value);
    void sayMissing(CameraSetting setting);
    void checkExposure(std::int32_t value);
    void restoreMode();

    const Notice notice_;

    std::mutex mutex_;  // guards every member below
    std::string cameraName_;
    V4l2Device device_;
    SettingsMade requested_;
    std::vector<Original> originals_;  // in the order first changed
    std::set<CameraSetting> saidMissing_;
    std::optional<CaptureMode> mode_;
    std::optional<CaptureMode> original_;
    bool saidLongExposure_ = false;
};

}  // namespace zentrik::opencv
