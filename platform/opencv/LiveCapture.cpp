#include "platform/opencv/LiveCapture.h"

#include <string>
#include <utility>

#include "platform/opencv/LiveFeed.h"

namespace zentrik::opencv {

LiveCapture::LiveCapture(OpenedCapture opened, LiveTimeouts timeouts, LiveFeed& feed)
    : source_(opened.source),
      sourceName_(opened.source.describe()),
      timeouts_(timeouts),
      feed_(feed),
      capture_(std::move(opened.capture)),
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

bool LiveCapture::applySetting(int property, double value)
{
    if (source_.kind != CameraSource::Kind::Camera) {
        return false;
    }
    std::future<bool> taken;
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back({property, value, {}});
        taken = pending_.back().taken.get_future();
    }
    // Not confirmed in time counts as refused; the thread still applies it.
    return taken.wait_for(timeouts_.setting) == std::future_status::ready && taken.get();
}

void LiveCapture::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        applyPendingSettings();
        if (capture_.isOpened()) {
            readOne();
        } else {
            reconnect(stop);
        }
    }
    applyPendingSettings();  // answers whoever still waits
}

void LiveCapture::applyPendingSettings()
{
    std::vector<SettingRequest> requests;
    {
        std::lock_guard lock(pendingMutex_);
        requests.swap(pending_);
    }
    for (SettingRequest& request : requests) {
        bool taken = false;
        try {
            taken = capture_.isOpened() && capture_.set(request.property, request.value);
        } catch (const cv::Exception&) {
        }
        request.taken.set_value(taken);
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
        slot_.publish(std::move(frame));
        feed_.pictureArrived();
        return;
    }
    // FFmpeg's reader does not recover from a timeout or an error: start over.
    capture_.release();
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

void LiveCapture::reconnect(std::stop_token stop)
{
    {
        std::unique_lock lock(pauseMutex_);
        pauseWake_.wait_for(lock, stop, timeouts_.reconnectPause, [] { return false; });
    }
    if (stop.stop_requested()) {
        return;
    }
    OpenedCapture opened = OpenCapture(source_, timeouts_.stream);
    if (opened.failure.empty()) {
        capture_ = std::move(opened.capture);
    } else {
        slot_.reportLoss("lost " + sourceName_ + ", reconnecting: " + opened.failure);
    }
}

}  // namespace zentrik::opencv
