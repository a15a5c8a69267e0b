#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/videoio.hpp>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/v4l2/CameraDirectory.h"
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
    // The video input to read on a device with several; the current one
    // when not given.
    std::optional<int> input;
};

// cv::VideoCapture has no move constructor: moving one copies its shared
// handle, so an OpenedCamera moved from keeps the device open until it goes.
// Let it go at once.
struct OpenedCamera {
    OpenedCamera() = default;
    OpenedCamera(cv::VideoCapture opened, CameraSource what, std::string why)
        : capture(std::move(opened)), source(std::move(what)), failure(std::move(why))
    {
    }

    cv::VideoCapture capture;  // open unless `failure` says why not
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
    // A handle of its own for the controls, and the mode the camera
    // delivers in.
    V4l2Device device;
    std::optional<CaptureMode> mode;
    // The mode the device was in before it was opened, to be given back at
    // the end; nothing when it said none.
    std::optional<CaptureMode> original;
    // Lines for the user: each mode given up for the next, and why.
    std::vector<std::string> notes;
    // What the camera is, to find it again under another node.
    CameraIdentity identity;
    // On a device with several inputs, the one read: "input 1 (HDMI 0)";
    // empty on a device with one.
    std::string input;
};

// Opens the V4L2 camera at `path` through OpenCV's V4L2 reader, in `mode`
// when given (a reopen keeps the mode chosen at first), otherwise in the mode
// ChooseCaptureMode() picks for pictures of the request's size. A mode that
// delivers no frame within OpenCV's wait (2 s) is given up for the next of
// RankCaptureModes(), said in `notes`; a camera that delivers in none of the
// first three fails. The result carries a second handle on the device, for
// its controls, the mode it is in and the mode it was in. A failure names
// the cause and the remedy: no such device, no permission (the group to
// join), not a capture device, in use by another program, an input it does
// not have, a media-controller camera, no frame.
OpenedCamera OpenCamera(const std::string& path, const CameraRequest& request);

// /dev/video0, else the next /dev/videoN that opens, in number order,
// passing over nodes that cannot capture video (metadata, output).
OpenedCamera OpenFirstCamera(const CameraRequest& request);

// The camera `identity` names, under whichever node it is now: `path` when
// it is still there, else the first other node with that identity. A
// failure is `path`'s own.
OpenedCamera OpenCameraLike(const CameraIdentity& identity, const std::string& path,
                            const CameraRequest& request);

}  // namespace zentrik::opencv
