#pragma once

#include <optional>
#include <string>

#include "platform/camera/CaptureOpener.h"

namespace zentrik::opencv {

// Opens the V4L2 camera at `path` through OpenCV's V4L2 reader, in `mode`
// when given (a reopen keeps the mode chosen at first), otherwise in the mode
// ChooseCaptureMode() picks for pictures of the request's size. The result
// carries a second handle on the device, for its controls, and the mode it
// is in. A failure names the cause and the remedy: no such device, no
// permission (the group to join), not a capture device, in use by another
// program.
OpenedCapture OpenCamera(const std::string& path, const CameraRequest& request);

// /dev/video0, else the next /dev/videoN that opens, in number order,
// passing over nodes that cannot capture video (metadata, output).
OpenedCapture OpenFirstCamera(const CameraRequest& request);

}  // namespace zentrik::opencv
