#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentrik::opencv {

// What the program sets on a camera.
enum class CameraSetting {
    Exposure,          // 0-255 over the control's whole range
    Gain,              // 0-255 over the control's whole range
    AutoExposure,      // 0 off (manual exposure), otherwise on
    AutoWhiteBalance,  // 0 off, otherwise on
};

// The settings made so far, in the order first made, each with its last
// value: what a camera found again, or given new controls, is set to anew.
using SettingsMade = std::vector<std::pair<CameraSetting, std::int32_t>>;
void Remember(SettingsMade& made, CameraSetting setting, std::int32_t value);

// One line for the user, e.g. on stderr.
using Notice = std::function<void(const std::string&)>;

// A setting of 0-255 onto a control's range: minimum + round((maximum -
// minimum) * value / 255 / step) * step, halves to even, never past the last
// step below the maximum. Values outside 0-255 clamp to the ends.
std::int32_t ScaleOntoRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum,
                            std::int32_t step);
// The same for a control of real numbers, which has no steps (libcamera's
// analogue gain).
float ScaleOntoRange(std::int32_t value, float minimum, float maximum);

// What the user is told, once, when `cameraName` has no control for
// `setting`; empty for automatic exposure, which a camera without it simply
// lacks (it is always manual).
std::string MissingControlText(const std::string& cameraName, CameraSetting setting);

// Whatever a camera's settings act on: a V4L2 device's controls, or the
// controls libcamera takes with each request. Safe to call from any thread.
class CameraSettingTarget {
public:
    virtual ~CameraSettingTarget() = default;

    // True when the camera took the value; a setting it has no control for
    // is refused, and said once.
    virtual bool set(CameraSetting setting, std::int32_t value) = 0;
};

}  // namespace zentrik::opencv
