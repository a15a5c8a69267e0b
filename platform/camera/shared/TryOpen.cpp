/*
 * Folds a failed open, whether OpenCV returns false or throws, into one false.
 */
#include "platform/camera/shared/TryOpen.h"

#include "platform/camera/shared/OpenCvErrorText.h"

namespace zentrik::opencv {

bool TryOpen(cv::VideoCapture& capture, const std::string& location, int backend,
             const std::vector<int>& parameters, std::string* raised)
{
    try {
        return capture.open(location, backend, parameters) && capture.isOpened();
    } catch (const cv::Exception& error) {
        // Left untouched when nothing was thrown, so text already in it stays.
        if (raised) {
            *raised = OpenCvErrorText(error);
        }
        return false;
    }
}

}  // namespace zentrik::opencv
