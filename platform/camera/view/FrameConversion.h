#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "platform/camera/view/LiveFeed.h"
#include "platform/camera/view/NearestWords.h"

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

// Buffers ToViewPicture() reuses from one frame to the next.
struct ViewBuffers {
    cv::Mat eightBit;
    cv::Mat halves[2];
    cv::Mat bgr;
    NearestColumns columns;
};

// The frame as the live view paints it, at the largest size that fits in
// `box` with its aspect kept: halved by area averaging (each pixel the mean
// of a 2 x 2 block) down to about that size, then stretched or shrunk the
// last few per cent to it by the nearest pixel. Into `rows` where given and
// of that size, else into `picture` (its memory reused). Nowhere, leaving
// both as they were, for an empty frame or box. Throws ControlError, leaving
// both as they were, for a pixel layout it cannot convert.
LiveFeed::Landed ToViewPicture(const cv::Mat& frame, QSize box, ViewBuffers& work,
                               LiveFeed::Picture& picture, const LiveFeed::Rows* rows = nullptr);

}  // namespace zentrik::opencv
