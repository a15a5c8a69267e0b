#pragma once

#include <memory>
#include <string>

#include <libcamera/camera_manager.h>

namespace zentrik::opencv {

// libcamera's camera manager, started for as long as something holds it.
// libcamera allows one in a process at a time, so everything shares it; once
// nothing does, the next use starts a new one, which enumerates the cameras
// anew: a camera lost and plugged in again is found that way even where
// libcamera sees no hot-plug (it does only through a running udev). Null
// with `why` when it cannot start.
//
// libcamera's own log is held to its errors, unless the user asks for more
// with LIBCAMERA_LOG_LEVELS: the control says what it found in its own
// words. Not safe to call while another thread reads the environment.
std::shared_ptr<libcamera::CameraManager> UseCameraManager(std::string& why);

}  // namespace zentrik::opencv
