/*
 * Prepares a camera through the control it is given, then adjusts exposure and gain on request.
 * StartCamera runs the small wrappers in a fixed order and stops if the open fails;
 * ApplyExposureAndGain is a separate call, taking 16-bit values that ToInteger16 can make from
 * wider slider positions. No state is kept here between calls.
 */
#include "camera/modLogitech.h"

#include <stdexcept>
#include <string>

#include "platform/CameraControl.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modLogitech {

void SetCameraRegistryKeys(CameraControl& camera)
{
    camera.registrySetup("ULMA_TRAVOK", "HKEY_LOCAL_MACHINE\\Software\\ULMA_TRAVOK\\CAM_TRAVOK", 0);
    camera.registrySetup("", "HKEY_CURRENT_USER\\Software\\Logitech\\Sample1", 0);
}

bool OpenCamera(CameraControl& camera)
{
    return camera.open() != 0;
}

void SetCameraProperty47(CameraControl& camera, std::int16_t value)
{
    camera.setProperty47(value);
}

void SetCameraVisible(CameraControl& camera, std::int16_t flag)
{
    // Any nonzero flag shows the camera, negative values included.
    camera.setVisible(flag != 0);
}

void SetPictureFormat(CameraControl& camera, std::int16_t width, std::int16_t height)
{
    camera.pictureFormat(width, height, 24, 0);
}

void RunCameraOperation25(CameraControl& camera, std::int16_t value)
{
    // The same value goes out three times; only the first argument changes, from 3 to 5.
    camera.operation25(3, 0, value);
    camera.operation25(4, 0, value);
    camera.operation25(5, 0, value);
}

bool SetExposure(CameraControl& camera, std::int16_t value)
{
    return camera.setting(kExposureSetting, value) != 0;
}

bool SetGain(CameraControl& camera, std::int16_t value)
{
    return camera.setting(kGainSetting, value) != 0;
}

bool SetCameraSetting22(CameraControl& camera, std::int16_t value)
{
    return camera.setting(kSetting22, value) != 0;
}

bool SetCameraSetting24(CameraControl& camera, std::int16_t value)
{
    return camera.setting(kSetting24, value) != 0;
}

bool StartCamera(CameraControl& camera)
{
    SetCameraRegistryKeys(camera);
    if (!OpenCamera(camera)) {
        // Nothing after the open has been sent yet, but the registry set-up has already run.
        return false;
    }
    SetCameraProperty47(camera, 1);
    SetCameraVisible(camera, 1);
    RunCameraOperation25(camera, 0);
    SetPictureFormat(camera, modImageProcess::kFrameWidth, modImageProcess::kFrameHeight);
    // Both results are dropped, so a refused setting still lets the start-up return true.
    SetCameraSetting22(camera, 0);
    SetCameraSetting24(camera, 0);
    return true;
}

void ApplyExposureAndGain(CameraControl& camera, std::int16_t exposure, std::int16_t gain)
{
    SetExposure(camera, exposure);
    SetGain(camera, gain);
}

std::int16_t ToInteger16(std::int32_t value)
{
    // Checked before the cast, which would otherwise wrap: 40000 would become -25536.
    if (value < INT16_MIN || value > INT16_MAX) {
        throw std::overflow_error("slider position " + std::to_string(value) +
                                  " does not fit a 16-bit value");
    }
    return std::int16_t(value);
}

}  // namespace zentrik::modLogitech
