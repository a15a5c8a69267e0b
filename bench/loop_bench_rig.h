#pragma once

// A camera and a controller for timing the loop from the robot's side: an
// MJPEG stream over HTTP and a turn-command controller over TCP, both on
// 127.0.0.1, each on a thread of its own. Every frame shows the target left
// of centre, so every cycle of a tracker sends a turn.
//
// The camera streams at 50 frames a second until the first command comes,
// so that a reader can open the stream. Then it falls quiet for a moment: a
// reader holding a frame it has not used yet spends it, or is left waiting.
// From then on it sends one frame per answered command, `settle` after the
// reply: one frame in flight at a time, so each command answers the newest
// frame, and the time from that frame's send to the command's arrival is
// the loop's latency as the robot sees it.
//
// Relaying instead, the rig is a camera on the way to another's stream (the
// simulator's): each frame goes on to the reader as soon as it is whole, at
// the rate the stream sends it, and each command is paired with the newest
// frame relayed before it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentrik::bench {

// Each frame carries its number modulo 256 in a row of black and white
// blocks along its bottom edge, so that a reader can tell which frame it got.
inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;
inline constexpr int kIdBits = 8;
inline constexpr int kIdBlockWidth = kFrameWidth / kIdBits;
inline constexpr int kIdBlockTop = 106;

// The MJPEG stream over HTTP on 127.0.0.1 that a relaying rig passes on.
struct RelayedStream {
    int port = 0;
    std::string path;  // "/stream.mjpg"
};

class LoopRig {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoopRig(std::chrono::microseconds settle);
    explicit LoopRig(RelayedStream relayed);
    ~LoopRig();

    LoopRig(const LoopRig&) = delete;
    LoopRig& operator=(const LoopRig&) = delete;

    std::string streamUrl() const;
    int controllerPort() const { return controllerPort_; }

    // The number of the newest frame sent, modulo 256; -1 before the first.
    int newestFrameId() const { return newestId_.load(); }
    std::uint64_t commandsAnswered() const { return commands_.load(); }
    // Frames sent because no command came for a second: a reader that
    // lost one. Each breaks the pairing of one latency.
    std::uint64_t rescues() const { return rescues_.load(); }

    // For each answered command after the first: the seconds from the
    // newest frame's send to the command's arrival. Takes them.
    std::vector<double> takeLatencies();

private:
    void start();
    void serveCamera();
    void relayCamera();
    void serveController();
    void sendFrame(int client);
    void requestFrame();
    Clock::time_point newestSentAt();

    std::chrono::microseconds settle_{0};
    std::optional<RelayedStream> relayed_;
    std::array<std::vector<std::uint8_t>, 256> parts_;  // the HTTP parts, by frame id
    int cameraListener_ = -1;
    int controllerListener_ = -1;
    int cameraPort_ = 0;
    int controllerPort_ = 0;
    int wakeCamera_[2] = {-1, -1};  // a pipe: one byte per frame to send
    std::atomic<bool> stop_{false};
    std::atomic<bool> onDemand_{false};
    std::atomic<int> newestId_{-1};
    std::atomic<std::uint64_t> commands_{0};
    std::atomic<std::uint64_t> rescues_{0};

    std::mutex mutex_;
    std::uint64_t sent_ = 0;
    Clock::time_point newestSentAt_;
    std::vector<double> latencies_;

    std::thread camera_;
    std::thread controller_;
};

}  // namespace zentrik::bench
