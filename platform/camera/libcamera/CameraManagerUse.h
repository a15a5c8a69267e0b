#pragma once

#include <memory>
#include <string>

#include <libcamera/camera_manager.h>

namespace zentrik::opencv {

// libcamera's camera manager, started for as long as something holds it.
// libcamera allows one in a process at a time, so everything shares it; once
// nothing does, the next use starts a new one, which enumerates the cameras
// anew. (A camera lost while streaming keeps it for the rest of the run,
// LibcameraReader; it then finds the camera again through its hot-plug,
// which needs udev running, as it is on a desktop and on Raspberry Pi OS.)
// Null with `why` when it cannot start.
//
// libcamera's own log is held to its errors, unless the user asks for more
// with LIBCAMERA_LOG_LEVELS: the control says what it found in its own
// words. Not safe to call while another thread reads the environment.
std::shared_ptr<libcamera::CameraManager> UseCameraManager(std::string& why);

}  // namespace zentrik::opencv
