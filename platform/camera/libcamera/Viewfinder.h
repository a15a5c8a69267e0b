#pragma once

#include <memory>
#include <string>

#include <libcamera/camera.h>
#include <opencv2/core.hpp>

namespace zentrik::opencv {

struct ViewfinderChoice {
    std::unique_ptr<libcamera::CameraConfiguration> config;  // null when `failure` says why
    std::string failure;  // what the camera lacks, e.g. "no viewfinder stream"
};

// One viewfinder stream in the best of ConvertibleFormats() the camera
// offers, at the smallest size that covers `least`. libcamera adjusts a size
// to what the pipeline can give (vimc makes 160x120 156x120), so a size
// that falls short is asked for again, larger by what it lacked, a few
// times; one that still falls short is taken, and the grab scales it up.
ViewfinderChoice ChooseViewfinder(libcamera::Camera& camera, cv::Size least);

// "156x120 BGR888, rows of 468 bytes", for the user.
std::string DescribeViewfinder(const libcamera::StreamConfiguration& stream);

}  // namespace zentrik::opencv
