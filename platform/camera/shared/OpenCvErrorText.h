#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// What an OpenCV exception says, as part of a one-line message: the code,
// the cause and the function, e.g. "(-215:Assertion failed) !_src.empty() in
// function 'cvtColor'". Its what() is no such part: it starts with OpenCV's
// version and source path and ends with a line break.
std::string OpenCvErrorText(const cv::Exception& error);

}  // namespace zentrik::opencv
