#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/libcamera/LibcameraSettings.h"
#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/LiveReader.h"

namespace zentrik::opencv {

struct OpenedLibcamera {
    std::unique_ptr<LiveReader> reader;  // null when `failure` says why
    // What opened: libcamera's first camera resolves to its id.
    CameraSource source;
    // One line naming the camera, the cause and what to do; empty on success.
    std::string failure;
    // For the user: the camera's model and its stream, e.g. "'Sensor B':
    // viewfinder 168x120 BGR888, rows of 504 bytes".
    std::string mode;
};

// Opens the libcamera camera `id`, or the first libcamera lists when `id` is
// empty, with one viewfinder stream as ChooseViewfinder() picks it for
// pictures of size `least`. `settings` (which must outlive the reader) are
// attached to the camera and ride on its requests. A failure names the
// cause and the remedy: no camera, no such id (with the ids there are), in
// use by another program, no stream it can convert.
OpenedLibcamera OpenLibcamera(const std::string& id, cv::Size least, LibcameraSettings* settings,
                              std::chrono::milliseconds wait, std::stop_token stop);

// --list-cameras' part for libcamera: each camera's id as --camera takes it,
// its model, its viewfinder's formats and sizes, and the stream a run would
// take. Empty when libcamera has no camera, or does not start.
std::string ListLibcameraCameras();

}  // namespace zentrik::opencv
