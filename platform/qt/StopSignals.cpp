#include "platform/qt/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>

namespace zentrik {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> signalsSeen{0};  // lock-free, so a handler may count

void OnSignal(int signal)
{
    // The second ends the program at once: the first may be waiting on
    // something slow (a recording's last frames) that the user gave up on.
    if (signalsSeen.fetch_add(1) > 0) {
        ::_exit(128 + signal);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

bool OnStopSignal(std::function<void()> handler)
{
    // Both ends are non-blocking: the drain loop below ends once the pipe is empty instead of
    // waiting, and a full pipe cannot hang the signal handler.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [handler = std::move(handler)] {
                         char drained[64];
                         while (::read(signalPipe[0], drained, sizeof drained) > 0) {
                         }
                         handler();
                     });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace zentrik
