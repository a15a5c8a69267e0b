/*
 * Passes the newest frame from whichever thread reads the source to the grab waiting for it, under
 * one mutex. Each publish or loss replaces what was held, and takeNewerThan() turns that state
 * into a frame or a ControlError. The slot also tracks the loan of the reader: publish() may grant
 * it, borrowReader() and giveBack() bracket a grab's read, and waitWhileLent() holds the capture
 * thread back meanwhile.
 */
#include "platform/camera/FrameSlot.h"

#include <cstdio>
#include <utility>

#include "platform/ControlError.h"

namespace zentrik::opencv {
namespace {

// 2000 ms gives "2 s", 1500 ms gives "1.5 s".
std::string Seconds(std::chrono::milliseconds duration)
{
    char text[32];
    if (duration.count() % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(duration.count() / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f s", double(duration.count()) / 1000);
    }
    return text;
}

}  // namespace

FrameSlot::FrameSlot(std::string sourceName, bool lendable)
    : lendable_(lendable), sourceName_(std::move(sourceName))
{
}

void FrameSlot::publish(cv::Mat frame, std::optional<Clock::time_point> captured)
{
    const auto arrival = Clock::now();
    cv::Mat replaced;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(newest_, std::move(frame));
        arrival_ = arrival;
        captured_ = captured.value_or(arrival);
        ++number_;
        damage_.clear();
        loss_.clear();
        // Timed from this frame: a stale lastGrabRead_ would let waitWhileLent() end the loan at
        // once.
        if (waiting_ > 0 && lendable_ && !lent_) {
            lent_ = true;
            lastGrabRead_ = arrival;
        }
    }
    changed_.notify_all();
}

void FrameSlot::publishDamaged(std::string cause)
{
    cv::Mat dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::exchange(newest_, cv::Mat());
        // Counted like a good frame, so a waiting grab wakes to the cause instead of timing out.
        ++number_;
        damage_ = std::move(cause);
        loss_.clear();
    }
    changed_.notify_all();
}

void FrameSlot::reportLoss(std::string cause)
{
    cv::Mat dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::exchange(newest_, cv::Mat());
        damage_.clear();
        // Kept until the next publish, so each grab meanwhile fails with it without waiting.
        loss_ = std::move(cause);
        lent_ = false;
    }
    changed_.notify_all();
    lentWake_.notify_all();  // the capture thread reopens the source at once
}

FrameProducer::Frame FrameSlot::takeNewerThan(std::uint64_t& after, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait_for(lock, wait, [&] { return freshAfter(after) || !loss_.empty(); });
    --waiting_;
    if (freshAfter(after)) {
        // Moved on before the throw, so a damaged frame fails one grab and the next waits for a
        // newer one.
        after = number_;
        if (!damage_.empty()) {
            throw ControlError(damage_);
        }
        return {newest_, arrival_, captured_};
    }
    if (!loss_.empty()) {
        throw ControlError(loss_);
    }
    throw ControlError("no new frame from " + sourceName_ + " within " + Seconds(wait) +
                       "; check that the camera is still delivering");
}

bool FrameSlot::freshAfter(std::uint64_t after) const
{
    // The number alone is not enough: after a loss it may be 7 against a grab's 6 with no frame
    // left to take.
    return number_ > after && (!newest_.empty() || !damage_.empty());
}

bool FrameSlot::borrowReader(std::uint64_t after)
{
    std::lock_guard lock(mutex_);
    grabReading_ = lent_ && !freshAfter(after);
    return grabReading_;
}

void FrameSlot::giveBack()
{
    std::lock_guard lock(mutex_);
    grabReading_ = false;
    // Counted from the end of the read, so a slow read is not taken for absence.
    lastGrabRead_ = Clock::now();
}

void FrameSlot::waitWhileLent(std::chrono::microseconds away, const std::stop_token& stop)
{
    std::unique_lock lock(mutex_);
    while (lent_ && !stop.stop_requested()) {
        const auto now = Clock::now();
        if (!grabReading_ && now - lastGrabRead_ >= away) {
            lent_ = false;
            return;
        }
        // A read in progress is not waited for: it ends by the source's own
        // timeout, and the next look comes `away` later.
        const auto until = grabReading_ ? now + away : lastGrabRead_ + away;
        lentWake_.wait_until(lock, stop, until, [] { return false; });
    }
}

cv::Mat FrameSlot::newest() const
{
    std::lock_guard lock(mutex_);
    // The returned Mat shares its pixels with the slot, so they must not be written to.
    return newest_;
}

std::string FrameSlot::sourceName() const
{
    std::lock_guard lock(mutex_);
    return sourceName_;
}

void FrameSlot::rename(std::string sourceName)
{
    std::lock_guard lock(mutex_);
    sourceName_ = std::move(sourceName);
}

}  // namespace zentrik::opencv
