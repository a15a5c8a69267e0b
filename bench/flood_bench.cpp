// Measures what a flood of unprompted controller data costs zentrik-track
// and the window: the CPU time of the thread that receives N MB through the
// headless window's link (QtSocketControl and the reply it keeps between
// cycles) against a plain QTcpSocket that reads and drops the same bytes,
// both from a sender on loopback in the same run. Kept bytes are bounded
// (the newest 1 MiB), so the cost must grow with the bytes alone: the goal
// is at most 4 times the peer's, at every size. Then the real window
// (offscreen) against zentrik-track on 200 MB: every arrival is a line of
// its reply log, each bounded as zentrik-track bounds its reply, so the
// window too must cost at most 4 times what the tracker does.
//
// Run: flood_bench [--rounds=N]   (default 3; each round 100 MB and 200 MB
// for the tracker, 200 MB for the window)

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QRegularExpression>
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
#include "window/frmProcess.h"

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

// The bytes a line of the reply log stands for: those it shows and those it
// says it dropped. The flood is all 'x', which shows as itself.
std::size_t BytesOfLine(const QString& line)
{
    // Its head alone: a pattern run on the whole line would check a megabyte.
    static const QRegularExpression dropped(R"(^arriv \[(\d+) bytes dropped\] )");
    const QRegularExpressionMatch note = dropped.match(line.left(64));
    if (!note.hasMatch()) {
        return std::size_t(line.size()) - 6;
    }
    return note.captured(1).toULongLong() + std::size_t(line.size() - note.capturedLength());
}

// The lines of the window's last run: how many arrivals the flood came as.
int windowLines = 0;

// The real window, offscreen, taking the flood into its reply log.
std::size_t ReceiveAsWindow(std::size_t bytes)
{
    FloodingController controller(bytes);
    testing::FrameCamera camera;
    frmProcess::Options options;
    options.controllerPort = controller.port();
    options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
    frmProcess window(camera, nullptr, options);
    if (window.Form_Load() != frmProcess::LoadResult::Ready) {
        std::fprintf(stderr, "flood_bench: the window did not start\n");
        std::exit(1);
    }
    window.show();
    bool connected = false;
    PumpEventsUntil([&] {
        connected = connected || window.Winsock1->isConnected();
        return connected && !window.Winsock1->isConnected();
    });
    windowLines = window.List1->count();
    std::size_t logged = 0;
    for (int row = 0; row < window.List1->count(); ++row) {
        logged += BytesOfLine(window.List1->item(row)->text());
    }
    return logged;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The event loop the window runs on (window/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QApplication app(argc, argv);
    const int rounds = RoundsFromArguments(argc, argv, "flood_bench");

    std::vector<RatioRow> rows{{"100 MB flood", {}, {}}, {"200 MB flood", {}, {}}};
    std::vector<RatioRow> windowRows{{"200 MB flood", {}, {}}};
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
        double window = 0, tracker = 0;
        if (round % 2 == 1) {
            window = CpuOf(ReceiveAsWindow, sizes[1]);
            tracker = CpuOf(ReceiveAsTracker, sizes[1]);
        } else {
            tracker = CpuOf(ReceiveAsTracker, sizes[1]);
            window = CpuOf(ReceiveAsWindow, sizes[1]);
        }
        std::printf(
            "round %d, %s: window %.1f ms CPU (%d lines), tracker %.1f ms CPU, ratio %.2f\n", round,
            windowRows[0].name.c_str(), window, windowLines, tracker, window / tracker);
        windowRows[0].ours.values.push_back(window);
        windowRows[0].peer.values.push_back(tracker);
    }
    const bool met = PrintRatioTable(
        stdout, "Receiving thread's CPU time for unprompted data: tracker against a plain socket",
        "CPU ms", "zentrik-track", "plain socket", rows, kGoal, 1);
    const bool windowMet = PrintRatioTable(
        stdout, "Receiving thread's CPU time for unprompted data: the window against the tracker",
        "CPU ms", "zentrik", "zentrik-track", windowRows, kGoal, 1);
    return met && windowMet ? 0 : 1;
}
