#include "platform/camera/CaptureThread.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "platform/ControlError.h"
#include "platform/camera/view/LiveFeed.h"

namespace zentrik::opencv {

namespace {

using namespace std::chrono_literals;

// OpenCV waits for a camera's frame in a select() of its own, which nothing
// but a signal ends early: select() is never restarted after a handler, and
// OpenCV's reader gives up on an interrupted wait. A stream's wait ends too,
// on its stop token, at once rather than at FFmpeg's next look at it.
int WakeSignal()
{
    static const int signal = [] {
        const int number = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the interrupted call must return
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

// A signal sent just before the thread enters its wait is lost, so the
// thread is signalled again until it has ended.
constexpr auto kWakeRepeat = 10ms;

}  // namespace

CaptureThread::CaptureThread(OpenedLive opened, Reopen reopen, LiveTimeouts timeouts,
                             LiveFeed& feed, cv::Size least, CameraSettings* settings)
    : least_(least),
      modeSize_(opened.mode ? cv::Size(opened.mode->width, opened.mode->height) : cv::Size()),
      jpeg_(opened.mode && KeptCompressed(opened.mode->pixelFormat) ? std::make_unique<CameraJpeg>()
                                                                    : nullptr),
      reopen_(std::move(reopen)),
      timeouts_(timeouts),
      feed_(feed),
      settings_(settings),
      reader_(std::move(opened.reader)),
      slot_(opened.source.describe(), opened.grabsMayRead),
      stop_(std::move(opened.stop)),
      thread_([this] {
          run(stop_.get_token());
          ended_.release();
      })
{
    WakeSignal();
}

CaptureThread::~CaptureThread()
{
    stop_.request_stop();
    while (!ended_.try_acquire_for(kWakeRepeat)) {
        ::pthread_kill(thread_.native_handle(), WakeSignal());
    }
    thread_.join();
}

FrameProducer::Frame CaptureThread::next()
{
    if (slot_.borrowReader(lastTaken_)) {
        cv::Mat image;
        std::string why;
        if (reader_->read(image, why)) {
            handOver(std::move(image), why);
        } else {
            lose(why);
        }
        slot_.giveBack();
    }
    Frame frame = slot_.takeNewerThan(lastTaken_, timeouts_.freshFrame);
    if (jpeg_) {
        frame.image = jpeg_->decode(frame.image, least_, slot_.sourceName());
    }
    return frame;
}

cv::Mat CaptureThread::newestForView(cv::Size box) const
{
    cv::Mat newest = slot_.newest();
    if (!jpeg_ || newest.empty()) {
        return newest;
    }
    // Enough for the picture fitted into the box, aspect kept; a camera
    // that does not tell its size is decoded to cover the box whole.
    cv::Size least = box;
    if (!modeSize_.empty()) {
        const double scale =
            std::min(double(box.width) / modeSize_.width, double(box.height) / modeSize_.height);
        least = {int(std::ceil(modeSize_.width * scale)), int(std::ceil(modeSize_.height * scale))};
    }
    try {
        return jpeg_->decode(newest, least, slot_.sourceName());
    } catch (const ControlError&) {
        return {};  // the view keeps what it showed; the grab says why
    }
}

std::chrono::nanoseconds CaptureThread::captureCpuTime()
{
    clockid_t clock{};
    timespec used{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &used) != 0) {
        return {};
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void CaptureThread::handOver(cv::Mat frame, const std::string& why)
{
    if (frame.empty()) {
        slot_.publishDamaged("damaged frame from " + slot_.sourceName() + ": " + why);
        return;
    }
    slot_.publish(std::move(frame), reader_->captureTime());
    feed_.pictureArrived();
}

void CaptureThread::lose(const std::string& why)
{
    reader_.reset();  // spent: the source is opened anew
    if (settings_) {
        settings_->detach();  // a camera comes back only once every handle on it is closed
    }
    slot_.reportLoss("lost " + slot_.sourceName() + ": " + why + "; reconnecting");
}

void CaptureThread::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        slot_.waitWhileLent(timeouts_.lentWhileAway, stop);
        if (stop.stop_requested()) {
            return;
        }
        if (reader_) {
            readOne(stop);
        } else {
            reconnect(stop);
        }
    }
}

void CaptureThread::readOne(const std::stop_token& stop)
{
    // A new Mat each time: the slot and the GUI thread may still hold the
    // previous frame, which must not be written to.
    cv::Mat frame;
    std::string why;
    if (reader_->read(frame, why)) {
        handOver(std::move(frame), why);
        return;
    }
    if (stop.stop_requested()) {
        // Woken to stop, not lost: the camera keeps its handle for the
        // settings, which are undone as the control closes.
        return;
    }
    lose(why);
}

void CaptureThread::reconnect(std::stop_token stop)
{
    {
        std::unique_lock lock(pauseMutex_);
        pauseWake_.wait_for(lock, stop, timeouts_.reconnectPause, [] { return false; });
    }
    if (stop.stop_requested()) {
        return;
    }
    OpenedLive opened = reopen_.open(timeouts_.stream, stop);
    if (opened.failure.empty()) {
        // Found again, perhaps under another node: named as it is now.
        const std::string name = opened.source.describe();
        slot_.rename(name);
        reader_ = std::move(opened.reader);
        if (settings_) {
            settings_->attach(std::move(opened.device), name);
        }
    } else if (reopen_.sayEachFailure) {
        slot_.reportLoss("lost " + slot_.sourceName() + ", reconnecting: " + opened.failure);
    }
}

}  // namespace zentrik::opencv
