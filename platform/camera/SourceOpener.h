#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/v4l2/CaptureMode.h"
#include "platform/camera/CaptureOpener.h"
#include "platform/camera/shared/LiveReader.h"
#include "platform/camera/stream/StreamTimeouts.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik::opencv {

struct OpenedLive {
    std::unique_ptr<LiveReader> reader;  // null when `failure` says why
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
    // Cameras only: a handle of its own for the controls, and the mode the
    // camera delivers in.
    V4l2Device device;
    std::optional<CaptureMode> mode;
};

// Opens a live source: a camera through OpenCV's V4L2 capture (OpenCamera),
// a stream through FFmpeg's libraries (StreamReader). A stop request ends
// the wait for a stream at once.
OpenedLive OpenLive(const CameraSource& source, const StreamTimeouts& timeouts,
                    const CameraRequest& camera = {}, std::stop_token stop = {});

// A camera OpenCamera() opened, to be read live; `timeouts.read` is OpenCV's
// wait for a frame.
OpenedLive ReadLive(OpenedCapture camera, const StreamTimeouts& timeouts = {});

}  // namespace zentrik::opencv
