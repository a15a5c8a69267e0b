#pragma once

// What loop_bench needs to watch zentrik-track's web view (--serve): a
// viewer of its frames on a thread of its own, and the CPU its serving
// threads take.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zentrik::bench {

// Reads /frames.mjpg at `fps` from 127.0.0.1:`port` as fast as the parts
// come, and throws them away, until destroyed.
class FrameViewer {
public:
    FrameViewer(int port, const std::string& fps);
    ~FrameViewer();

    FrameViewer(const FrameViewer&) = delete;
    FrameViewer& operator=(const FrameViewer&) = delete;

    std::uint64_t bytes() const { return bytes_; }

private:
    int socket_ = -1;
    std::atomic<std::uint64_t> bytes_{0};
    std::thread reader_;
};

// The CPU seconds so far of a process: all its threads, and those of its
// web view (the threads named zentrik-serve and zentrik-encode).
struct ServingCpu {
    double serving = 0;
    double total = 0;
};
ServingCpu ReadServingCpu(long long pid);

// A loopback port nothing listens on (something did a moment ago).
int FreePort();

}  // namespace zentrik::bench
