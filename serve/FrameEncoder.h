#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "serve/FramePicture.h"

namespace zentrik::serve {

// The web view's threads run this much nicer than the tracker's own, so
// that on a busy machine a viewer costs the cycles no time.
inline constexpr int kViewNice = 10;

// Lowers the calling thread's priority to kViewNice; where the system
// refuses, it stays as it is.
void LowerThisThreadsPriority();

// Draws and encodes the view's frames on a thread of its own, so that
// neither the cycle's thread nor the server's ever spends a JPEG's time.
// Only the newest frame asked for is encoded: one asked for while another
// is being encoded replaces any still waiting (their scales join it).
class FrameEncoder {
public:
    struct Encoded {
        std::uint64_t number = 0;           // the frame's, as asked
        std::map<int, QByteArray> byScale;  // a scale's JPEG; empty when it failed
    };
    // Called on the encoder's thread with each frame's parts.
    using Done = std::function<void(Encoded)>;

    explicit FrameEncoder(Done done);
    ~FrameEncoder();

    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    void encode(std::uint64_t number, const ServedFrame& frame, const std::set<int>& scales);

private:
    struct Job {
        std::uint64_t number = 0;
        ServedFrame frame;
        std::set<int> scales;
    };
    void run();

    Done done_;
    std::mutex mutex_;  // guards job_ and stopping_
    std::condition_variable wake_;
    std::optional<Job> job_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zentrik::serve
