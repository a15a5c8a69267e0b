#include "platform/opencv/LiveCapture.h"

#include <string>
#include <utility>

#include <pthread.h>
#include <time.h>

#include "platform/opencv/CameraOpener.h"
#include "platform/opencv/LiveFeed.h"

namespace zentrik::opencv {

LiveCapture::LiveCapture(OpenedCapture opened, LiveTimeouts timeouts, LiveFeed& feed,
                         CameraSettings* settings)
    : source_(opened.source),
      sourceName_(opened.source.describe()),
      timeouts_(timeouts),
      feed_(feed),
      settings_(settings),
      capture_(std::move(opened.capture)),
      mode_(opened.mode),
      slot_(sourceName_),
      thread_([this](std::stop_token stop) { run(std::move(stop)); })
{
}

LiveCapture::~LiveCapture()
{
    thread_.request_stop();
    thread_.join();
}

FrameSource::Frame LiveCapture::next()
{
    return slot_.takeNewerThan(lastTaken_, timeouts_.freshFrame);
}

std::chrono::nanoseconds LiveCapture::captureCpuTime()
{
    clockid_t clock{};
    timespec used{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &used) != 0) {
        return {};
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void LiveCapture::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        if (capture_.isOpened()) {
            readOne();
        } else {
            reconnect(stop);
        }
    }
}

void LiveCapture::readOne()
{
    // A new Mat each time: the slot and the GUI thread may still hold the
    // previous frame, which must not be written to.
    cv::Mat frame;
    const auto started = std::chrono::steady_clock::now();
    bool read = false;
    try {
        read = capture_.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
    }
    if (read) {
        slot_.publish(std::move(frame), captureTime());
        feed_.pictureArrived();
        return;
    }
    // FFmpeg's reader does not recover from a timeout or an error: start over.
    capture_.release();
    if (settings_) {
        settings_->detach();  // a camera comes back only once every handle on it is closed
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    std::string why;
    if (waited >= timeouts_.stream.read * 9 / 10) {
        why = "no data for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
              " s";
    } else if (source_.kind == CameraSource::Kind::Stream) {
        why = "the stream ended";
    } else {
        why = "the camera stopped delivering frames (unplugged?)";
    }
    slot_.reportLoss("lost " + sourceName_ + ": " + why + "; reconnecting");
}

std::optional<std::chrono::steady_clock::time_point> LiveCapture::captureTime()
{
    if (source_.kind != CameraSource::Kind::Camera) {
        return std::nullopt;
    }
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

void LiveCapture::reconnect(std::stop_token stop)
{
    {
        std::unique_lock lock(pauseMutex_);
        pauseWake_.wait_for(lock, stop, timeouts_.reconnectPause, [] { return false; });
    }
    if (stop.stop_requested()) {
        return;
    }
    const bool camera = source_.kind == CameraSource::Kind::Camera;
    OpenedCapture opened = camera ? OpenCamera(source_.location, {.mode = mode_})
                                  : OpenCapture(source_, timeouts_.stream);
    if (opened.failure.empty()) {
        capture_ = std::move(opened.capture);
        if (settings_) {
            settings_->attach(std::move(opened.device));
        }
    } else if (!camera) {
        // A camera's loss stays said as it was: one message for one outage.
        slot_.reportLoss("lost " + sourceName_ + ", reconnecting: " + opened.failure);
    }
}

}  // namespace zentrik::opencv
