#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/videoio.hpp>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/v4l2/CaptureMode.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik::opencv {

// What a camera is opened for.
struct CameraRequest {
    // The pictures' size: the mode is chosen to serve it.
    int leastWidth = 160;
    int leastHeight = 120;
    // The mode to set instead of choosing one, e.g. on a reopen.
    std::optional<CaptureMode> mode;
};

// cv::VideoCapture has no move constructor: moving one copies its shared
// handle, so an OpenedCapture moved from keeps the device open until it goes.
// Let it go at once.
struct OpenedCapture {
    OpenedCapture() = default;
    OpenedCapture(cv::VideoCapture opened, CameraSource what, std::string why)
        : capture(std::move(opened)), source(std::move(what)), failure(std::move(why))
    {
    }

    cv::VideoCapture capture;  // open unless `failure` says why not
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
    // Cameras only: a handle of its own for the controls, and the mode the
    // camera delivers in.
    V4l2Device device;
    std::optional<CaptureMode> mode;
};

// Opens a camera or a video file through the one OpenCV backend meant for
// it: V4L2 for cameras, FFmpeg for video files. Never the automatic choice,
// which probes every backend (slow, and noisy on stderr). Streams and image
// sequences are not OpenCV's: StreamReader and ImageSequenceReplay read them.
OpenedCapture OpenCapture(const CameraSource& source, const CameraRequest& camera = {});

// Opens through `backend` alone; false, never a throw, when it fails. What
// OpenCV raised, if it did, goes to `raised` (OpenCV's own open catches what
// its backends raise, so mostly it stays empty).
bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters = {}, std::string* raised = nullptr);

}  // namespace zentrik::opencv
