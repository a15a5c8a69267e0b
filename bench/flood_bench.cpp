// Measures what a flood of unprompted controller data costs zentrik-track:
// the CPU time of the thread that receives N MB through the headless
// window's link (QtSocketControl and the reply it keeps between cycles)
// against a plain QTcpSocket that reads and drops the same bytes, both from
// a sender on loopback in the same run. Kept bytes are bounded (the newest
// 1 MiB), so the cost must grow with the bytes alone: the goal is at most 4
// times the peer's, at every size.
//
// Run: flood_bench [--rounds=N]   (default 3; 100 MB and 200 MB each round)

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "bench/RatioTable.h"
#include "bench/Rounds.h"
#include "headless/HeadlessWindow.h"
#include "platform/qt/EventPump.h"
#include "platform/qt/QtSocketControl.h"
#include "tests/support/FrameCamera.h"

namespace zentrik::bench {
namespace {

constexpr double kGoal = 4.0;

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// A controller that, once a client connects, sends `bytes` of text and
// closes. Its own thread, so that its cost is not the receiver's.
class FloodingController {
public:
    explicit FloodingController(std::size_t bytes)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::perror("flood_bench: cannot listen on loopback");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        sender_ = std::thread([this, bytes] {
            const int client = ::accept(listener_, nullptr, nullptr);
            std::string chunk(64 * 1024, 'x');
            for (std::size_t sent = 0; sent < bytes;) {
                const std::size_t n = std::min(chunk.size(), bytes - sent);
                const ssize_t written = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
                if (written <= 0) {
                    break;
                }
                sent += std::size_t(written);
            }
            ::close(client);
        });
    }
    ~FloodingController()
    {
        sender_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread sender_;
};

// The headless window's link, as zentrik-track receives between cycles.
std::size_t ReceiveAsTracker(std::size_t bytes)
{
    FloodingController controller(bytes);
    testing::FrameCamera camera;
    QtSocketControl socket;
    headless::HeadlessWindow window(camera, socket, false);
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(controller.port());
    socket.Connect();
    PumpEventsUntil([&] { return !window.linkFailure().empty(); });
    const auto kept = window.takeArrivals();
    return kept ? kept->bytes.size() + kept->dropped : 0;
}

std::size_t ReceiveAndDrop(std::size_t bytes)
{
    FloodingController controller(bytes);
    QTcpSocket socket;
    std::size_t received = 0;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead,
                     [&] { received += std::size_t(socket.readAll().size()); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost("127.0.0.1", controller.port());
    PumpEventsUntil([&] { return closed; });
    return received + std::size_t(socket.readAll().size());
}

double CpuOf(const std::function<std::size_t(std::size_t)>& receive, std::size_t bytes)
{
    const double start = ThreadCpuMilliseconds();
    const std::size_t got = receive(bytes);
    const double cpu = ThreadCpuMilliseconds() - start;
    if (got != bytes) {
        std::fprintf(stderr, "flood_bench: %zu of %zu bytes came through\n", got, bytes);
        std::exit(1);
    }
    return cpu;
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    QCoreApplication app(argc, argv);
    const int rounds = RoundsFromArguments(argc, argv, "flood_bench");

    std::vector<RatioRow> rows{{"100 MB flood", {}, {}}, {"200 MB flood", {}, {}}};
    const std::size_t sizes[] = {std::size_t(100) << 20, std::size_t(200) << 20};
    for (int round = 1; round <= rounds; ++round) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Alternating the order, so that neither side always runs second.
            double ours = 0, peer = 0;
            if (round % 2 == 1) {
                ours = CpuOf(ReceiveAsTracker, sizes[i]);
                peer = CpuOf(ReceiveAndDrop, sizes[i]);
            } else {
                peer = CpuOf(ReceiveAndDrop, sizes[i]);
                ours = CpuOf(ReceiveAsTracker, sizes[i]);
            }
            std::printf("round %d, %s: tracker %.1f ms CPU, plain socket %.1f ms CPU, ratio %.2f\n",
                        round, rows[i].name.c_str(), ours, peer, ours / peer);
            rows[i].ours.values.push_back(ours);
            rows[i].peer.values.push_back(peer);
        }
    }
    const bool met = PrintRatioTable(
        stdout, "Receiving thread's CPU time for unprompted data: tracker against a plain socket",
        "CPU ms", "zentrik-track", "plain socket", rows, kGoal, 1);
    return met ? 0 : 1;
}
