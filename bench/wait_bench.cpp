// Measures what one reply wait costs the machine: the process CPU time spent
// while PumpEventsUntil waits 2 s for a flag that a timer sets, against a
// loop that calls QCoreApplication::processEvents() without sleeping until
// the same kind of flag is set. The wait's wall time is the same either way;
// the goal is that the pump burns at most 1 % of the polling loop's CPU.
//
// Run: wait_bench [--rounds=N]   (default 3; each round waits 2 s twice)

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "bench/RatioTable.h"
#include "bench/Rounds.h"
#include "platform/qt/EventPump.h"

namespace zentrik::bench {
namespace {

constexpr int kWaitMilliseconds = 2000;
constexpr double kGoal = 0.01;

double ProcessCpuMilliseconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) {
        std::perror("wait_bench: clock_gettime(CLOCK_PROCESS_CPUTIME_ID)");
        std::exit(1);
    }
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

double WallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct WaitCost {
    double cpuMilliseconds;
    double wallMilliseconds;
};

using Wait = std::function<void(const std::function<bool()>& replied)>;

// One wait for a flag that a precise 2 s timer sets, as the robot's reply
// would arrive.
WaitCost MeasureWait(const Wait& wait)
{
    bool replied = false;
    QTimer::singleShot(kWaitMilliseconds, Qt::PreciseTimer, [&replied] { replied = true; });
    const double cpuStart = ProcessCpuMilliseconds();
    const double wallStart = WallMilliseconds();
    wait([&replied] { return replied; });
    return {ProcessCpuMilliseconds() - cpuStart, WallMilliseconds() - wallStart};
}

void PumpWait(const std::function<bool()>& replied)
{
    PumpEventsUntil(replied);
}

void PollingWait(const std::function<bool()>& replied)
{
    while (!replied()) {
        QCoreApplication::processEvents();
    }
}

// A wait that returned before its timer fired did not wait at all, and its
// CPU figure would mean nothing.
bool WaitedFullTime(const char* name, const WaitCost& cost)
{
    if (cost.wallMilliseconds >= kWaitMilliseconds - 1) {
        return true;
    }
    std::fprintf(stderr,
                 "wait_bench: %s returned after %.1f ms, before the %d ms timer set the flag\n",
                 name, cost.wallMilliseconds, kWaitMilliseconds);
    return false;
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;

    QCoreApplication app(argc, argv);
    const int rounds = RoundsFromArguments(argc, argv, "wait_bench");

    RatioRow row{"2 s reply wait", {}, {}};
    bool allWaited = true;
    for (int round = 1; round <= rounds; ++round) {
        // Alternate the order so that neither side always runs on a machine
        // the other has just warmed up or loaded.
        WaitCost pump{}, polling{};
        if (round % 2 == 1) {
            pump = MeasureWait(PumpWait);
            polling = MeasureWait(PollingWait);
        } else {
            polling = MeasureWait(PollingWait);
            pump = MeasureWait(PumpWait);
        }
        allWaited = WaitedFullTime("PumpEventsUntil", pump) && allWaited;
        allWaited = WaitedFullTime("the polling loop", polling) && allWaited;
        std::printf(
            "round %d: PumpEventsUntil %.3f ms CPU over %.1f ms; polling loop %.1f ms CPU over "
            "%.1f ms; ratio %.6f\n",
            round, pump.cpuMilliseconds, pump.wallMilliseconds, polling.cpuMilliseconds,
            polling.wallMilliseconds, pump.cpuMilliseconds / polling.cpuMilliseconds);
        row.ours.values.push_back(pump.cpuMilliseconds);
        row.peer.values.push_back(polling.cpuMilliseconds);
    }

    PrintRatioTable(stdout, "Process CPU time of one wait: PumpEventsUntil against a polling loop",
                    "CPU ms", "PumpEventsUntil", "polling loop", {row}, kGoal, 3);
    return allWaited ? 0 : 1;
}
