#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QObject>

#include "tracking/ReplayFrames.h"
#include "tune/RecordedRun.h"

namespace zentrik::tune {

// A finished re-run of the whole recording.
struct ReRun {
    modImageProcess::ScanTarget start;
    std::shared_ptr<const std::vector<modImageProcess::ReplayedCycle>> cycles;
    double milliseconds = 0;
};

// Re-runs the recording from its first frame for each new start target and
// tolerance, with the cycle's own code (ReplayFrames). A recording of up to
// `onGuiThread` frames re-runs at once, inside request(): that takes a few
// milliseconds. A longer one re-runs on a thread of its own, and a newer
// request cancels the one running, so a dragged slider never queues work;
// only the newest request's result is delivered. Results come to `done` on
// the thread that made the runner, from its event loop.
class ReRunner : public QObject {
public:
    static constexpr std::size_t kOnGuiThreadFrames = 1000;

    ReRunner(std::shared_ptr<const Pictures> pictures, std::function<void(const ReRun&)> done,
             std::size_t onGuiThread = kOnGuiThreadFrames);
    // Cancels what runs and waits for the thread.
    ~ReRunner() override;

    void request(const modImageProcess::ScanTarget& start);

    // Whether requests re-run on the thread.
    bool inBackground() const { return pictures_->size() > onGuiThread_; }

private:
    ReRun runNow(const modImageProcess::ScanTarget& start, const std::function<bool()>& keepGoing);
    void work();

    const std::shared_ptr<const Pictures> pictures_;
    const std::function<void(const ReRun&)> done_;
    const std::size_t onGuiThread_;

    std::atomic<std::uint64_t> newest_{0};  // the newest request's number
    std::mutex mutex_;                      // guards pending_ and ending_
    std::condition_variable requested_;
    std::optional<std::pair<std::uint64_t, modImageProcess::ScanTarget>> pending_;
    bool ending_ = false;
    std::thread worker_;
};

}  // namespace zentrik::tune
