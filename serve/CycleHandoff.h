#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serve/FramePicture.h"
#include "serve/SettingsRequest.h"

namespace zentrik::serve {

// What one cycle gives the web view.
struct ServedCycle {
    std::string line;                 // the cycle's JSON line, as printed on stdout
    ServedFrame frame;                // no bytes when the grab failed
    std::optional<double> latencyMs;  // grab to command; none without a picture
    std::chrono::steady_clock::time_point ended;
};

// Where the cycle's thread and the server's meet, each side only for a short
// lock: the cycles handed over, and the settings the view asks for. Neither
// side ever waits on the other's work.
class CycleHandoff {
public:
    // Lines kept for a server that falls behind: as many as a viewer is
    // sent on connecting.
    static constexpr std::size_t kKeptCycles = 300;

    // From the cycle's thread. True when the server must be told that
    // cycles wait (none did before).
    bool put(ServedCycle cycle);
    // From the server's thread: the cycles since the last take, oldest
    // first; only the newest frame is kept among them.
    std::vector<ServedCycle> take();

    // Whether anyone watches: then the server is told of each cycle at once;
    // otherwise it takes them every so often, and the cycle posts nothing.
    void setWatched(bool watched) { watched_ = watched; }
    bool watched() const { return watched_; }

    // From the server's thread: merged into what no cycle has taken yet.
    void offerSettings(const SettingsChange& change);
    // From the cycle's thread, before each cycle.
    std::optional<SettingsChange> takeSettings();

private:
    std::mutex mutex_;  // guards everything below
    std::vector<ServedCycle> cycles_;
    std::optional<SettingsChange> settings_;
    std::atomic<bool> watched_{false};
};

}  // namespace zentrik::serve
