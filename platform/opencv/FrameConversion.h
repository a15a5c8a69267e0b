#pragma once

#include <opencv2/core.hpp>

#include "platform/opencv/LiveFeed.h"

namespace zentrik::opencv {

// Buffers FitToFormat() reuses from one frame to the next.
struct FitBuffers {
    cv::Mat eightBit;
    cv::Mat halved;
    cv::Mat scaled;
    cv::Mat bgr;
};

// The frame as 8-bit blue-green-red pixels of `size`: grey and 4-channel
// frames are converted, 16-bit ones reduced, other sizes scaled by area
// averaging (each output pixel the mean of the pixels it covers, so fine
// detail blends rather than aliasing). Returns `frame` itself when it already
// fits. Throws ControlError for a pixel layout it cannot convert.
cv::Mat FitToFormat(const cv::Mat& frame, cv::Size size, FitBuffers& work);

// The frame as the live view shows it: red-green-blue rows.
LiveFeed::Picture ToViewPicture(const cv::Mat& frame);

}  // namespace zentrik::opencv
