#pragma once

#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

namespace zentrik::opencv {

// Opens through `backend` alone, never OpenCV's automatic choice, which
// probes every backend (slow, and noisy on stderr); false, never a throw,
// when it fails. What OpenCV raised, if it did, goes to `raised` (OpenCV's
// own open catches what its backends raise, so mostly it stays empty).
bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters = {}, std::string* raised = nullptr);

}  // namespace zentrik::opencv
