#include "platform/camera/v4l2/V4l2Reader.h"

#include <string>
#include <utility>

#include "platform/camera/shared/OpenCvErrorText.h"

namespace zentrik::opencv {

V4l2Reader::V4l2Reader(cv::VideoCapture opened, std::chrono::milliseconds wait, bool keepCompressed)
    : capture_(std::move(opened)), wait_(wait)
{
    if (keepCompressed) {
        capture_.set(cv::CAP_PROP_CONVERT_RGB, 0);
    }
}

bool V4l2Reader::read(cv::Mat& frame, std::string& why)
{
    const auto started = std::chrono::steady_clock::now();
    std::string thrown;
    try {
        if (capture_.read(frame) && !frame.empty()) {
            return true;
        }
    } catch (const cv::Exception& error) {
        thrown = OpenCvErrorText(error);
    }
    // OpenCV's reader does not recover from a timeout or an error, and the
    // camera comes back only once every handle on it is closed.
    capture_.release();
    const auto waited = std::chrono::steady_clock::now() - started;
    if (!thrown.empty()) {
        why = "OpenCV's reader failed: " + thrown;
    } else if (waited >= wait_ * 9 / 10) {
        why = "no data for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
              " s";
    } else {
        why = "the camera stopped delivering frames (unplugged?)";
    }
    return false;
}

std::optional<std::chrono::steady_clock::time_point> V4l2Reader::captureTime()
{
    // OpenCV gives a V4L2 camera's buffer timestamp, taken on the monotonic
    // clock, which steady_clock reads too. One far from now is on another
    // clock, and unusable.
    using Clock = std::chrono::steady_clock;
    const auto taken = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(capture_.get(cv::CAP_PROP_POS_MSEC))));
    const auto now = Clock::now();
    if (taken < now - std::chrono::seconds(10) || taken > now + std::chrono::seconds(1)) {
        return std::nullopt;
    }
    return taken;
}

}  // namespace zentrik::opencv
