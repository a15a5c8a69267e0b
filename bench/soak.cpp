// A soak of zentrik-track: 10,000 cycles with --interval 0 against
// zentrik-sim streaming at 100 frames a second, then 10,000 against the
// loop rig, where every cycle turns and waits for a reply. For each run,
// the tracker's resident memory (VmRSS) and open descriptors (/proc/PID/fd)
// after 100 cycles and after the last, and its slowest cycle (elapsed_s).
// Goal: no growth beyond 1 MiB, no descriptor leaked. Not a test: run by
// hand, about two minutes.
//
//   build/bench/soak [CYCLES]
//
// Exit status 0 when both runs meet the goal, 1 when one does not.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "bench/loop_bench_processes.h"
#include "bench/loop_bench_rig.h"

using namespace zentrik::bench;

namespace {

constexpr long long kSettledCycles = 100;
constexpr long long kAllowedGrowthKiB = 1024;
constexpr int kEndMs = 30000;

struct Usage {
    long long residentKiB = -1;
    long long openFiles = -1;
};

Usage UsageOf(qint64 pid)
{
    Usage usage;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpression resident(R"(^VmRSS:\s+(\d+) kB)",
                                          QRegularExpression::MultilineOption);
        if (const auto match = resident.match(QString::fromLatin1(status.readAll()));
            match.hasMatch()) {
            usage.residentKiB = match.captured(1).toLongLong();
        }
    }
    const QDir descriptors(QString("/proc/%1/fd").arg(pid));
    if (descriptors.exists()) {
        usage.openFiles =
            descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
    }
    return usage;
}

// Reads `cycles` cycles of `track`, which was started for one more, so that
// it is still running for the last sample; samples it after
// kSettledCycles and after the last, lets it end, and prints the figures.
// True when the goal is met.
bool Soak(const char* name, TrackerRun& track, long long cycles)
{
    Usage settled;
    double slowest = 0;
    long long slowestCycle = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long long cycle = 1; cycle <= cycles; ++cycle) {
        const double elapsed = track.nextCycle();
        if (elapsed > slowest) {
            slowest = elapsed;
            slowestCycle = cycle;
        }
        if (cycle == kSettledCycles) {
            settled = UsageOf(track.process().pid());
        }
    }
    const Usage end = UsageOf(track.process().pid());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    track.nextCycle();
    const int status = track.process().waitForExit(kEndMs);

    const long long growth = end.residentKiB - settled.residentKiB;
    const bool met = settled.residentKiB > 0 && end.residentKiB > 0 &&
                     growth <= kAllowedGrowthKiB && end.openFiles == settled.openFiles &&
                     status == 0;
    std::printf("\n%s: %lld cycles in %.1f s (%.1f cycles/s), exit status %d\n", name, cycles,
                seconds, double(cycles) / seconds, status);
    std::printf(
        "  VmRSS       after %lld cycles %lld KiB, at the end %lld KiB: growth %lld KiB (goal <= "
        "%lld)\n",
        kSettledCycles, settled.residentKiB, end.residentKiB, growth, kAllowedGrowthKiB);
    std::printf("  open files  after %lld cycles %lld, at the end %lld (goal: the same)\n",
                kSettledCycles, settled.openFiles, end.openFiles);
    std::printf("  slowest cycle %.6f s (cycle %lld)\n", slowest, slowestCycle);
    std::printf("  %s\n", met ? "goal met" : "goal NOT met");
    std::fflush(stdout);
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    long long cycles = 10000;
    if (arguments.size() > 2 ||
        (arguments.size() == 2 && (cycles = arguments[1].toLongLong()) <= kSettledCycles)) {
        std::fprintf(stderr, "usage: soak [CYCLES], with more than %lld cycles (default 10000)\n",
                     kSettledCycles);
        return 2;
    }
    try {
        bool met = true;
        {
            SimRun sim({"--fps", "100"});
            TrackerRun track(sim.streamUrl, sim.controllerPort, cycles + 1);
            met = Soak("against zentrik-sim at 100 fps", track, cycles) && met;
        }
        {
            LoopRig rig(std::chrono::microseconds(0));
            TrackerRun track(QString::fromStdString(rig.streamUrl()), rig.controllerPort(),
                             cycles + 1);
            met = Soak("against the loop rig, a turn every cycle", track, cycles) && met;
        }
        return met ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak: %s\n", error.what());
        return 1;
    }
}
