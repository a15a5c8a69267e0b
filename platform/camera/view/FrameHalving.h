#pragma once

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// Halves an 8-bit frame by area averaging, for showing it: each pixel of
// `half` (frame.cols / 2 x frame.rows / 2; an odd last column or row is
// left out) the mean of a 2 x 2 block, as cv::resize with INTER_AREA gives
// it or at most one above. Three-channel frames, the usual case, take a
// vector path (SSSE3, checked at run time) that fetches the rows ahead and
// rounds twice, a pair of rows, then a pair of pixels. Others go to
// cv::resize. `half` must not share memory with `frame`.
void HalveByArea(const cv::Mat& frame, cv::Mat& half);

}  // namespace zentrik::opencv
