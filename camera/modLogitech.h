#pragma once

#include <cstdint>

namespace zentrik {
class CameraControl;
}

// Wrappers over the camera control: each takes the control and 16-bit
// values, which reach the control widened with their sign. Errors the
// control raises pass through to the caller.
namespace zentrik::modLogitech {

inline constexpr std::int32_t kExposureSetting = 8;
inline constexpr std::int32_t kGainSetting = 23;
// On the OpenCV control: automatic exposure (22) and automatic white balance
// (24), 0 meaning off, so that manual exposure takes and colours hold still.
inline constexpr std::int32_t kSetting22 = 22;
inline constexpr std::int32_t kSetting24 = 24;

void SetCameraRegistryKeys(CameraControl& camera);
bool OpenCamera(CameraControl& camera);
void SetCameraProperty47(CameraControl& camera, std::int16_t value);
void SetCameraVisible(CameraControl& camera, std::int16_t flag);
void SetPictureFormat(CameraControl& camera, std::int16_t width, std::int16_t height);
void RunCameraOperation25(CameraControl& camera, std::int16_t value);
bool SetExposure(CameraControl& camera, std::int16_t value);
bool SetGain(CameraControl& camera, std::int16_t value);
bool SetCameraSetting22(CameraControl& camera, std::int16_t value);
bool SetCameraSetting24(CameraControl& camera, std::int16_t value);

// The camera's start-up, steps 1 to 8: registry keys, open, then the
// settings that make it deliver 160 x 120 pictures of 24 bits. Returns false,
// after step 2, when no camera could be opened.
bool StartCamera(CameraControl& camera);

// Steps 9 and 10: exposure, then gain, from the sliders' positions. The
// results are ignored: a refused value changes nothing.
void ApplyExposureAndGain(CameraControl& camera, std::int16_t exposure, std::int16_t gain);

// A slider position as the 16-bit value the wrappers take; throws
// std::overflow_error outside -32768 to 32767.
std::int16_t ToInteger16(std::int32_t value);

}  // namespace zentrik::modLogitech
