#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <libcamera/pixel_format.h>
#include <opencv2/core.hpp>

namespace zentrik::opencv {

// How a viewfinder buffer lays out its one plane: `stride` bytes from the
// start of one row to the next, which may be more than the row's pixels
// (libcamera pads rows to its hardware's alignment).
struct FrameLayout {
    libcamera::PixelFormat format;
    int width = 0;
    int height = 0;
    unsigned int stride = 0;
};

// The formats a frame converts from, best first: the 24-bit ones need no
// conversion but a copy (libcamera's RGB888 is OpenCV's BGR in memory),
// then those with a padding byte, then packed YUV 4:2:2.
const std::vector<libcamera::PixelFormat>& ConvertibleFormats();

// The first of ConvertibleFormats() in `offered`; an invalid format when
// none is.
libcamera::PixelFormat PreferredFormat(const std::vector<libcamera::PixelFormat>& offered);

// The frame in `plane` as a BGR Mat of its own (the buffer goes back to the
// camera at once), each row's padding past its pixels left out. False with
// `why` when the plane is shorter than the layout says, or the format is
// not one of ConvertibleFormats().
bool ToBgrFrame(std::span<const std::uint8_t> plane, const FrameLayout& layout, cv::Mat& frame,
                std::string& why);

}  // namespace zentrik::opencv
