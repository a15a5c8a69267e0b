#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/shared/FrameProducer.h"

namespace zentrik::opencv {

// The newest frame of a live source, handed from the capture thread to the
// GUI thread. Holds one frame only: a newer one replaces it, so a grab never
// sees a frame that waited in a queue. Frames are numbered, so a grab can ask
// for one newer than the last it took. Frames come from whichever thread
// holds the source's reader: the capture thread, or a grab it was lent to.
class FrameSlot {
public:
    explicit FrameSlot(std::string sourceName);

    // A frame arrived, taken at `captured` where the source tells (otherwise
    // taken as it arrived). Clears a reported loss. True when a grab was
    // already waiting for it: the source is the slower side of the loop.
    bool publish(cv::Mat frame,
                 std::optional<std::chrono::steady_clock::time_point> captured = std::nullopt);

    // A frame arrived damaged. It counts as the newest
    // frame, and the grab that takes it fails with `cause`; the live view
    // shows nothing of it.
    void publishDamaged(std::string cause);

    // The source is lost; `cause` is the message grabs fail
    // with until a frame arrives again. Drops the frame held, so nothing from
    // before the loss is handed out after it.
    void reportLoss(std::string cause);

    // GUI thread: a frame numbered above `after`, waiting up to `wait` for
    // one; sets `after` to its number. Throws ControlError with the loss's
    // cause, or when no frame came in time.
    FrameProducer::Frame takeNewerThan(std::uint64_t& after, std::chrono::milliseconds wait);

    // Whether a frame numbered above `after`, or a loss, is there to be
    // taken without waiting.
    bool holdsNewerThan(std::uint64_t after) const;

    // GUI thread: the frame held, for the live view; empty after a loss.
    cv::Mat newest() const;

private:
    const std::string sourceName_;

    // Guards every member below, written by the capture thread and read by
    // the GUI thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    cv::Mat newest_;
    std::chrono::steady_clock::time_point arrival_;
    std::chrono::steady_clock::time_point captured_;
    std::uint64_t number_ = 0;  // of newest_; 0 before the first frame
    std::string damage_;        // of the newest frame, when it came damaged
    std::string loss_;          // empty while frames flow
    int waiting_ = 0;           // grabs waiting for a frame
};

}  // namespace zentrik::opencv
