/*
 * Puts the program's exposure, gain and automatic settings on a V4L2 camera's controls and undoes
 * them at the end. set() first remembers the setting, then apply() picks the control, turns its
 * automatic mode off and converts the value, and change() notes the control's value before it
 * writes. attach() replays the remembered settings on the new handle, and restore() writes the
 * noted values back before the capture mode. Public methods that touch this state take the mutex
 * and private ones run with it held, so a private method must not call a public one: the mutex is
 * not recursive.
 */
#include "platform/camera/v4l2/CameraSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <linux/videodev2.h>

namespace zentrik::opencv {
namespace {

// The controls a setting acts on: the first of `ids` the camera has, and the
// automatic mode that must be off (at `manualValue`) for a value to take.
struct ControlChoice {
    std::vector<std::uint32_t> ids;
    // 0 means no automatic mode stands in the way, and apply() then writes the value directly.
    std::uint32_t automaticId = 0;
    std::int32_t manualValue = 0;
};

ControlChoice ControlsOf(CameraSetting setting)
{
    switch (setting) {
    case CameraSetting::Exposure:
        // Webcams (UVC) have the absolute exposure time, sensor drivers a
        // plain exposure.
        return {{V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE},
                V4L2_CID_EXPOSURE_AUTO,
                V4L2_EXPOSURE_MANUAL};
    case CameraSetting::Gain: return {{V4L2_CID_GAIN}, V4L2_CID_AUTOGAIN, 0};
    case CameraSetting::AutoExposure: return {{V4L2_CID_EXPOSURE_AUTO}};
    case CameraSetting::AutoWhiteBalance: return {{V4L2_CID_AUTO_WHITE_BALANCE}};
    }
    return {};
}

// The exposure and the gain are scaled onto the control's own range. The automatic settings are
// switches: 0 is off and every other value is on, whatever the range.
std::int32_t ControlValue(CameraSetting setting, std::int32_t value,
                          const V4l2Device::Control& control)
{
    switch (setting) {
    case CameraSetting::Exposure:
    case CameraSetting::Gain:
        return ScaleOntoRange(value, control.minimum, control.maximum, control.step);
    case CameraSetting::AutoExposure:
        // Aperture priority is the automatic mode webcams have.
        return value == 0 ? V4L2_EXPOSURE_MANUAL : V4L2_EXPOSURE_APERTURE_PRIORITY;
    case CameraSetting::AutoWhiteBalance: return value == 0 ? 0 : 1;
    }
    return value;
}

std::optional<V4l2Device::Control> FirstControl(const V4l2Device& device,
                                                const std::vector<std::uint32_t>& ids)
{
    for (std::uint32_t id : ids) {
        // A read-only control is passed over like a missing one, so a camera whose absolute
        // exposure cannot be written still gets its plain exposure tried.
        if (auto control = device.control(id);
            control && !(control->flags & V4L2_CTRL_FLAG_READ_ONLY)) {
            return control;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LongExposureText(std::int32_t exposure, const CaptureMode& mode)
{
    // An unknown rate has no frame time to compare with, and an exposure of 0 would end up as a
    // divisor in the text below.
    if (!mode.rateKnown() || exposure <= 0) {
        return std::nullopt;
    }
    // Both in units of 100 us, exactly: exposure > 10000 * numerator / denominator.
    if (std::int64_t(exposure) * mode.intervalDenominator <=
        std::int64_t(10000) * mode.intervalNumerator) {
        return std::nullopt;
    }
    char text[160];
    // At 1/30 s an exposure of 400 gives 400 * 30 = 12000, above 10000, so the text names 40.0 ms,
    // a frame of 33.3 ms and a fall to 25 fps. An exposure of 333 gives 9990 and fits.
    std::snprintf(text, sizeof text,
                  "EXP asks for %.1f ms, longer than a frame at %.4g fps (%.1f ms): the frame "
                  "rate falls to %.3g fps",
                  exposure / 10.0, mode.fps(), 1000 / mode.fps(), 10000.0 / exposure);
    return std::string(text);
}

CameraSettings::CameraSettings(std::string cameraName, Notice notice)
    : notice_(std::move(notice)), cameraName_(std::move(cameraName))
{
}

CameraSettings::~CameraSettings()
{
    restore();
}

void CameraSettings::deliversIn(std::optional<CaptureMode> mode,
                                std::optional<CaptureMode> original)
{
    std::lock_guard lock(mutex_);
    mode_ = std::move(mode);
    original_ = std::move(original);
}

void CameraSettings::attach(V4l2Device device)
{
    std::lock_guard lock(mutex_);
    reapply(std::move(device));
}

void CameraSettings::attach(V4l2Device device, std::string cameraName)
{
    std::lock_guard lock(mutex_);
    cameraName_ = std::move(cameraName);
    reapply(std::move(device));
}

void CameraSettings::reapply(V4l2Device device)
{
    // The move closes the handle held before. The noted originals stay, so they are still the
    // values from before the program's first change.
    device_ = std::move(device);
    for (const auto& [setting, value] : requested_) {
        apply(setting, value);
    }
}

void CameraSettings::detach()
{
    std::lock_guard lock(mutex_);
    device_ = V4l2Device();
}

bool CameraSettings::set(CameraSetting setting, std::int32_t value)
{
    std::lock_guard lock(mutex_);
    // Remembered before the device is tried, so a setting made while the camera is away, or
    // refused by it, is tried again at the next attach.
    Remember(requested_, setting, value);
    return device_.isOpen() && apply(setting, value);
}

bool CameraSettings::apply(CameraSetting setting, std::int32_t value)
{
    const ControlChoice choice = ControlsOf(setting);
    const std::optional<V4l2Device::Control> control = FirstControl(device_, choice.ids);
    if (!control) {
        sayMissing(setting);
        return false;
    }
    if (choice.automaticId != 0) {
        int error = 0;
        const auto automatic = device_.control(choice.automaticId);
        const auto current = automatic ? device_.value(automatic->id, error) : std::nullopt;
        // Written only when it differs, so a camera already in manual mode gets no needless change
        // to undo. Going through change() before the value is what puts the automatic mode last in
        // restore().
        if (current && *current != choice.manualValue) {
            change(*automatic, choice.manualValue);
        }
    }
    const std::int32_t controlValue = ControlValue(setting, value, *control);
    const bool taken = change(*control, controlValue);
    // Only the absolute control counts in units of 100 us; a plain exposure is in the driver's own
    // units and cannot be compared with a frame time.
    if (taken && control->id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        checkExposure(controlValue);
    }
    return taken;
}

void CameraSettings::checkExposure(std::int32_t value)
{
    const std::optional<std::string> text = mode_ ? LongExposureText(value, *mode_) : std::nullopt;
    if (text && !saidLongExposure_ && notice_) {
        notice_(cameraName_ + ": " + *text);
    }
    // Follows the latest exposure. At 30 fps, 400 is said, 500 after it is not, 300 fits and
    // clears the flag, and a later 400 is said again.
    saidLongExposure_ = text.has_value();
}

bool CameraSettings::change(const V4l2Device::Control& control, std::int32_t value)
{
    int error = 0;
    const bool known = std::any_of(originals_.begin(), originals_.end(),
                                   [&](const Original& o) { return o.id == control.id; });
    // Noted once per control: a gain of 128 changed to 60 and then to 90 must still go back to
    // 128.
    if (!known) {
        const auto before = device_.value(control.id, error);
        if (before) {
            originals_.push_back({control.id, control.name, *before});
        }
    }
    return device_.setValue(control.id, value, error);
}

void CameraSettings::sayMissing(CameraSetting setting)
{
    // Without automatic exposure a camera is simply always manual; only a
    // missing exposure leaves the EXP slider with nothing to move.
    if (setting == CameraSetting::AutoExposure) {
        if (FirstControl(device_, ControlsOf(CameraSetting::Exposure).ids)) {
            return;
        }
        // Reported as the exposure, so both settings share one entry in saidMissing_ and the user
        // reads one notice.
        setting = CameraSetting::Exposure;
    }
    if (saidMissing_.insert(setting).second && notice_) {
        notice_(MissingControlText(cameraName_, setting));
    }
}

void CameraSettings::restore()
{
    std::lock_guard lock(mutex_);
    if (!device_.isOpen()) {
        return;  // lost: a camera plugged in again starts from its own defaults
    }
    for (auto original = originals_.rbegin(); original != originals_.rend(); ++original) {
        int error = 0;
        if (!device_.setValue(original->id, original->value, error) && notice_) {
            notice_(cameraName_ + ": cannot put " + original->name + " back to " +
                    std::to_string(original->value) + ": " + std::strerror(error));
        }
    }
    // Emptied so that the destructor, which restores too, does not write the same values again
    // after an explicit restore().
    originals_.clear();
    restoreMode();
}

void CameraSettings::restoreMode()
{
    const std::optional<CaptureMode> now = device_.currentMode();
    // The comparison includes the interval, so the same size and format at another rate is set
    // back as well. When the present mode cannot be read, the original is written anyway.
    if (!original_ || (now && *now == *original_)) {
        return;
    }
    int error = 0;
    if (!device_.setMode(*original_, error) && notice_) {
        notice_(cameraName_ + ": cannot put its mode back to " + original_->describe() + ": " +
                std::strerror(error));
    }
    original_.reset();
}

}  // namespace zentrik::opencv
