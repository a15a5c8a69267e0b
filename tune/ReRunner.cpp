/*
 * Replays the pictures for a start target and hands the result to a callback, either inside
 * request() or by way of one worker thread. Each request takes the next number from newest_; the
 * worker compares its own number with it to stop early, to discard a result, and once more on
 * delivery. The mutex covers only the hand-over of the pending request and the ending flag, so it
 * is not held during a replay.
 */
#include "tune/ReRunner.h"

#include <QMetaObject>
#include <chrono>

namespace zentrik::tune {

ReRunner::ReRunner(std::shared_ptr<const Pictures> pictures, std::function<void(const ReRun&)> done,
                   std::size_t onGuiThread)
    : pictures_(std::move(pictures)), done_(std::move(done)), onGuiThread_(onGuiThread)
{
    // The thread starts in the body, once the members it uses are built.
    if (inBackground()) {
        worker_ = std::thread([this] { work(); });
    }
}

ReRunner::~ReRunner()
{
    if (worker_.joinable()) {
        {
            // ending_ is set under the mutex so that the worker cannot test it, miss the change
            // and then sleep through the notify.
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        ++newest_;  // cancels the re-run in progress
        requested_.notify_one();
        worker_.join();
    }
}

ReRun ReRunner::runNow(const modImageProcess::ScanTarget& start,
                       const std::function<bool()>& keepGoing)
{
    const auto began = std::chrono::steady_clock::now();
    ReRun result;
    result.start = start;
    result.cycles = std::make_shared<const std::vector<modImageProcess::ReplayedCycle>>(
        modImageProcess::ReplayFrames(*pictures_, start, keepGoing));
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    return result;
}

void ReRunner::request(const modImageProcess::ScanTarget& start)
{
    const std::uint64_t number = ++newest_;
    // Here done_ has run by the time request() returns, so the caller must be ready for the result
    // before asking.
    if (!inBackground()) {
        done_(runNow(start, {}));
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // Replaces a request the worker has not picked up yet, so at most one waits.
        pending_.emplace(number, start);
    }
    requested_.notify_one();
}

void ReRunner::work()
{
    for (;;) {
        std::pair<std::uint64_t, modImageProcess::ScanTarget> next;
        {
            std::unique_lock lock(mutex_);
            requested_.wait(lock, [this] { return pending_ || ending_; });
            // Ending comes first: a request still pending is dropped.
            if (ending_) {
                return;
            }
            next = *pending_;
            pending_.reset();
        }
        const auto current = [this, number = next.first] { return newest_ == number; };
        ReRun result = runNow(next.second, current);
        if (!current()) {
            continue;  // a newer request came meanwhile: its re-run follows
        }
        // Delivered from the event loop; dropped there if a newer request
        // came in the meantime, or the runner has gone.
        QMetaObject::invokeMethod(
            this,
            [this, number = next.first, result = std::move(result)] {
                if (newest_ == number) {
                    done_(result);
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace zentrik::tune
