#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libcamera/controls.h>

#include "platform/camera/shared/CameraSetting.h"

namespace zentrik::opencv {

struct RequestControls {
    libcamera::ControlList controls;
    // The settings the camera has no control for, in the order made.
    std::vector<CameraSetting> missing;
};

// The controls that carry `made` on a camera offering `available`, mapped as
// the V4L2 controls are: EXP onto ExposureTime (microseconds) and GAIN onto
// AnalogueGain, each over the range the camera gives, with AeEnable off, for
// a manual value takes only with automatic exposure off; automatic exposure
// and white balance onto AeEnable and AwbEnable. A later setting overrides
// an earlier one's AeEnable, as it would the V4L2 mode.
RequestControls ControlsFor(const SettingsMade& made, const libcamera::ControlInfoMap& available);

// The settings on a libcamera camera, kept for the life of the camera
// control. libcamera takes controls with each request rather than on the
// device, so the reader asks for them as it queues a request; a camera
// reopened gets them all again. Nothing needs undoing at the end: libcamera
// starts each run from the camera's defaults.
//
// Safe to call from any thread: the GUI thread sets, the capture thread
// attaches a camera and takes the controls.
class LibcameraSettings final : public CameraSettingTarget {
public:
    explicit LibcameraSettings(Notice notice);

    // True when the camera open has a control for the setting.
    bool set(CameraSetting setting, std::int32_t value) override;

    // Capture thread: a camera opened with these controls; everything set
    // so far is taken again by its next request. `cameraName` starts the
    // notices ("libcamera camera '...'").
    void attach(const libcamera::ControlInfoMap& available, std::string cameraName);

    // Capture thread: the controls for the next request when a setting
    // changed since `seen`, which then moves on; nothing otherwise.
    std::optional<libcamera::ControlList> changedSince(std::uint64_t& seen);

private:
    RequestControls controlsNow();

    const Notice notice_;

    std::mutex mutex_;  // guards every member below
    std::string cameraName_;
    std::optional<libcamera::ControlInfoMap> available_;
    SettingsMade made_;
    std::set<CameraSetting> saidMissing_;
    std::uint64_t changes_ = 0;
};

}  // namespace zentrik::opencv
