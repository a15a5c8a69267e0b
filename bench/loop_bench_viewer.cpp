/*
 * Plays a viewer of the web view and measures what serving it costs. The constructor connects and
 * sends the request, then a thread drains the reply and counts its bytes until the destructor
 * shuts the socket down. ReadServingCpu gives running totals, so the cost of an interval is the
 * difference between two readings.
 */
#include "bench/loop_bench_viewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zentrik::bench {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A thread's time on a processor, in seconds, from its schedstat: in
// nanoseconds, where stat counts in ticks of 10 ms, too coarse for the
// milliseconds a run of the loop takes. 0 when the thread is gone.
double CpuSeconds(const std::filesystem::path& schedstat)
{
    std::ifstream file(schedstat);
    double nanoseconds = 0;
    // Only the first field is read, the time spent running: 2500000000 gives 2.5. A failed read
    // leaves 0.
    file >> nanoseconds;
    return nanoseconds / 1e9;
}

}  // namespace

FrameViewer::FrameViewer(int port, const std::string& fps)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    // The server is up once zentrik-track has printed a cycle; a few tries
    // cover a slow start all the same.
    bool connected = false;
    // When each try is refused at once, the 50 pauses of 100 ms add up to about 5 seconds.
    for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
        connected =
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (!connected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // A constructor that throws gets no destructor call, so both failure paths close the socket
    // themselves, before any thread exists to join.
    if (!connected) {
        ::close(socket_);
        throw std::runtime_error("cannot connect to the web view on port " + std::to_string(port));
    }
    const std::string request = "GET /frames.mjpg?fps=" + fps +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(socket_);
        throw std::runtime_error("cannot ask the web view for its frames");
    }
    reader_ = std::thread([this] {
        char buffer[64 * 1024];
        ssize_t got = 0;
        // Ends on 0, when the server closes or the destructor shuts down, and on an error. The
        // count includes HTTP headers.
        while ((got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0) {
            bytes_ += std::uint64_t(got);
        }
    });
}

FrameViewer::~FrameViewer()
{
    ::shutdown(socket_, SHUT_RDWR);
    // The shutdown wakes a blocked recv, so the join returns; closing only afterwards keeps the
    // descriptor from being reused under the reader.
    reader_.join();
    ::close(socket_);
}

ServingCpu ReadServingCpu(long long pid)
{
    ServingCpu cpu;
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        const double seconds = CpuSeconds(task.path() / "schedstat");
        cpu.total += seconds;
        if (comm == "zentrik-serve" || comm == "zentrik-encode") {
            cpu.serving += seconds;
        }
    }
    return cpu;
}

int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose; getsockname then writes its choice into address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

}  // namespace zentrik::bench
