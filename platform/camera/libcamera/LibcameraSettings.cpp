/*
 * Turns the camera settings made so far into the libcamera controls that a reader's requests
 * carry. set() remembers a value and attach() supplies the controls a camera has; both raise
 * `changes_`, and changedSince() compares that count with its caller's own to decide whether there
 * is anything to send. `mutex_` guards this state, as settings are made and requests queued
 * independently of each other.
 */
#include "platform/camera/libcamera/LibcameraSettings.h"

#include <algorithm>

#include <libcamera/control_ids.h>

namespace zentrik::opencv {
namespace {

namespace controls = libcamera::controls;

const libcamera::ControlInfo* InfoOf(const libcamera::ControlInfoMap& available,
                                     const libcamera::ControlId& id)
{
    const auto found = available.find(&id);
    return found == available.end() ? nullptr : &found->second;
}

// Whether the setting could be carried; adds its controls to `list`.
bool Carry(CameraSetting setting, std::int32_t value, const libcamera::ControlInfoMap& available,
           libcamera::ControlList& list)
{
    const bool hasAe = InfoOf(available, controls::AeEnable) != nullptr;
    switch (setting) {
    case CameraSetting::Exposure: {
        const libcamera::ControlInfo* info = InfoOf(available, controls::ExposureTime);
        if (!info) {
            return false;
        }
        list.set(controls::ExposureTime, ScaleOntoRange(value, info->min().get<std::int32_t>(),
                                                        info->max().get<std::int32_t>(), 1));
        break;
    }
    case CameraSetting::Gain: {
        const libcamera::ControlInfo* info = InfoOf(available, controls::AnalogueGain);
        if (!info) {
            return false;
        }
        list.set(controls::AnalogueGain,
                 ScaleOntoRange(value, info->min().get<float>(), info->max().get<float>()));
        break;
    }
    case CameraSetting::AutoExposure:
        if (hasAe) {
            list.set(controls::AeEnable, value != 0);
        }
        // Without automatic exposure a camera is simply always manual; only
        // a missing exposure leaves the EXP slider with nothing to move.
        return hasAe || InfoOf(available, controls::ExposureTime) != nullptr;
    case CameraSetting::AutoWhiteBalance:
        if (!InfoOf(available, controls::AwbEnable)) {
            return false;
        }
        list.set(controls::AwbEnable, value != 0);
        return true;
    }
    // Reached for exposure and gain only: a value set by hand needs automatic exposure off.
    // list.set() replaces an earlier value, so order counts: automatic exposure 1 followed by a
    // gain ends with AeEnable false, the reverse with true.
    if (hasAe) {
        list.set(controls::AeEnable, false);
    }
    return true;
}

}  // namespace

RequestControls ControlsFor(const SettingsMade& made, const libcamera::ControlInfoMap& available)
{
    RequestControls request{libcamera::ControlList(controls::controls), {}};
    for (const auto& [setting, value] : made) {
        if (!Carry(setting, value, available, request.controls)) {
            request.missing.push_back(
                setting == CameraSetting::AutoExposure ? CameraSetting::Exposure : setting);
        }
    }
    return request;
}

LibcameraSettings::LibcameraSettings(Notice notice) : notice_(std::move(notice)) {}

bool LibcameraSettings::set(CameraSetting setting, std::int32_t value)
{
    std::lock_guard lock(mutex_);
    Remember(made_, setting, value);
    ++changes_;
    // With no camera attached the answer is false, yet the value is kept and goes out once
    // attach() has run.
    if (!available_) {
        return false;
    }
    const std::vector<CameraSetting> missing = controlsNow().missing;
    // The same renaming as in ControlsFor(); without it a missing automatic exposure would not be
    // found in `missing` and would count as carried.
    const CameraSetting said =
        setting == CameraSetting::AutoExposure ? CameraSetting::Exposure : setting;
    return std::find(missing.begin(), missing.end(), said) == missing.end();
}

void LibcameraSettings::attach(const libcamera::ControlInfoMap& available, std::string cameraName)
{
    std::lock_guard lock(mutex_);
    available_ = available;
    cameraName_ = std::move(cameraName);
    // On a new object, two set() calls and this one make 3: a reader starting from 0 gets the
    // settings with its first request, then nothing until the count reaches 4.
    ++changes_;
}

std::optional<libcamera::ControlList> LibcameraSettings::changedSince(std::uint64_t& seen)
{
    std::lock_guard lock(mutex_);
    if (!available_ || seen == changes_) {
        return std::nullopt;
    }
    seen = changes_;
    // Every remembered setting is sent, not just the latest change.
    return controlsNow().controls;
}

// Needs `mutex_` held and a camera attached. The notice runs under that lock, so it must not call
// back into set() or changedSince(). insert() succeeds once per setting, which keeps later calls
// from repeating the message.
RequestControls LibcameraSettings::controlsNow()
{
    RequestControls request = ControlsFor(made_, *available_);
    for (CameraSetting setting : request.missing) {
        if (saidMissing_.insert(setting).second && notice_) {
            notice_(MissingControlText(cameraName_, setting));
        }
    }
    return request;
}

}  // namespace zentrik::opencv
