#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/shared/FrameProducer.h"

namespace zentrik::opencv {

// The newest frame of a live source, handed from the capture thread to the
// GUI thread. Holds one frame only: a newer one replaces it, so a grab never
// sees a frame that waited in a queue. Frames are numbered, so a grab can ask
// for one newer than the last it took.
//
// It also says who reads the source next. The capture thread does, until a
// frame it publishes finds a grab already waiting: the source is then the
// slower side, and its reader is lent to the grabs, which read a frame
// themselves when none is there (borrowReader). Deciding both under one lock
// leaves no moment where a grab waits for a thread that has stopped reading.
class FrameSlot {
public:
    using Clock = std::chrono::steady_clock;

    // A source whose reader may not be lent is read by the capture thread alone.
    FrameSlot(std::string sourceName, bool lendable);

    // The reader's holder: a frame arrived, taken at `captured` where the
    // source tells (otherwise taken as it arrived). Clears a reported loss.
    // When a grab was waiting for it, the reader is lent from now on, where
    // it may be.
    void publish(cv::Mat frame, std::optional<Clock::time_point> captured = std::nullopt);

    // The reader's holder: a frame arrived damaged. It counts as the newest
    // frame, and the grab that takes it fails with `cause`; the live view
    // shows nothing of it.
    void publishDamaged(std::string cause);

    // The reader's holder: the source is lost; `cause` is the message grabs
    // fail with until a frame arrives again. Drops the frame held, so nothing
    // from before the loss is handed out after it. The capture thread opens
    // the source again, and holds the reader from then on.
    void reportLoss(std::string cause);

    // GUI thread: a frame numbered above `after`, waiting up to `wait` for
    // one; sets `after` to its number. Throws ControlError with the loss's
    // cause, or when no frame came in time.
    FrameProducer::Frame takeNewerThan(std::uint64_t& after, std::chrono::milliseconds wait);

    // GUI thread: true when the reader is lent and nothing numbered above
    // `after` is there, so that the grab is to read a frame itself before it
    // takes one; giveBack() ends that read.
    bool borrowReader(std::uint64_t after);
    void giveBack();

    // Capture thread: while the reader is lent, sleeps until no grab has read
    // for `away`, then holds the reader again; returns at once when it is
    // not lent, and early once `stop` is asked.
    void waitWhileLent(std::chrono::microseconds away, const std::stop_token& stop);

    // GUI thread: the frame held, for the live view; empty after a loss.
    cv::Mat newest() const;

    // The source as messages name it. A camera found again under another
    // node is renamed by the capture thread, so that what is said after that
    // names the node it is read from.
    std::string sourceName() const;
    void rename(std::string sourceName);

private:
    // A frame numbered above `after`, or a damaged one, is there; under the lock.
    bool freshAfter(std::uint64_t after) const;

    const bool lendable_;

    // Guards every member below, written by the capture thread and read by
    // the GUI thread.
    mutable std::mutex mutex_;
    std::string sourceName_;
    std::condition_variable changed_;
    cv::Mat newest_;
    std::chrono::steady_clock::time_point arrival_;
    std::chrono::steady_clock::time_point captured_;
    std::uint64_t number_ = 0;  // of newest_; 0 before the first frame
    std::string damage_;        // of the newest frame, when it came damaged
    std::string loss_;          // empty while frames flow
    int waiting_ = 0;           // grabs waiting for a frame
    bool lent_ = false;         // the grabs hold the reader
    bool grabReading_ = false;  // a grab is reading with it
    Clock::time_point lastGrabRead_;
    std::condition_variable_any lentWake_;  // the capture thread's sleep while lent
};

}  // namespace zentrik::opencv
