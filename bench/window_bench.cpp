// The window's own cost: the processor time of `zentrik` (under the offscreen
// platform) against `zentrik-track`'s, both on the same zentrik-sim stream
// of 640 x 480 frames at 30 a second and the sim's controller, read from
// their processor clocks over the same span.
//
//   idle   the window linked and showing the camera's live view, no cycle
//          running; zentrik-track running its cycles 800 ms apart.
//   timer  the window running its cycles from the timer, 800 ms apart
//          (--timer); zentrik-track as above.
//
// Both pay the capture thread's decoding of every frame; what the window
// adds on top (the live view, its pictures, the widgets) should cost next
// to nothing.
//
// Run from a RelWithDebInfo or Release build:
//   build/bench/window_bench --benchmark_repetitions=3
// The closing table gives % of one core and the ratio zentrik / zentrik-track.

#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <time.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioTable.h"
#include "bench/loop_bench_processes.h"

namespace zentrik::bench {
namespace {

using namespace std::chrono_literals;

// Long enough for the stream to open, the link to come up and the first
// cycles to run in both.
constexpr auto kWarmUp = 4s;
constexpr auto kSpan = 15s;
constexpr double kGoal = 1.3;
const QStringList kSimOptions{"--fps", "30", "--size", "640x480"};

const std::vector<std::string> kRowOrder{"window idle", "window, timer running"};
std::map<std::string, RatioRow> rows;

void Record(const std::string& row, bool ours, double percent)
{
    RatioRow& entry = rows[row];
    entry.name = row;
    (ours ? entry.ours : entry.peer).values.push_back(percent);
}

// User and system time of every thread the process ever ran, in seconds,
// from its processor clock: nanoseconds, where /proc/PID/stat counts in
// clock ticks of 10 ms, a few hundredths of the ratio over the span.
double CpuSeconds(qint64 pid)
{
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid_t(pid), &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
        throw std::runtime_error("cannot read the processor time of process " +
                                 std::to_string(pid));
    }
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

void MeasureWindow(benchmark::State& state, const std::string& row, bool timer)
{
    try {
        SimRun sim(kSimOptions);
        const QString controller = QString::number(sim.controllerPort);
        ChildProcess track(ZENTRIK_TRACK_EXECUTABLE,
                           {"--camera", sim.streamUrl, "--controller", "127.0.0.1:" + controller});
        QStringList windowArguments{"--camera",  sim.streamUrl, "--host",
                                    "127.0.0.1", "--port",      controller};
        if (timer) {
            windowArguments << "--timer";
        }
        ChildProcess window(ZENTRIK_WINDOW_EXECUTABLE, windowArguments);
        track.readLine();  // its first cycle is done
        std::this_thread::sleep_for(kWarmUp);

        for (auto _ : state) {
            const double window0 = CpuSeconds(window.pid()), track0 = CpuSeconds(track.pid());
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(kSpan);
            const double window1 = CpuSeconds(window.pid()), track1 = CpuSeconds(track.pid());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!window.running() || !track.running()) {
                state.SkipWithError(window.running() ? "zentrik-track ended early"
                                                     : "zentrik ended early");
                return;
            }
            const double windowPercent = 100 * (window1 - window0) / seconds;
            const double trackPercent = 100 * (track1 - track0) / seconds;
            Record(row, true, windowPercent);
            Record(row, false, trackPercent);
            state.counters["zentrik_pct"] = windowPercent;
            state.counters["track_pct"] = trackPercent;
            state.SetIterationTime(seconds);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Register()
{
    for (const auto& [name, row, timer] : {std::tuple{"window/idle", kRowOrder[0], false},
                                           std::tuple{"window/timer", kRowOrder[1], true}}) {
        benchmark::RegisterBenchmark(name, MeasureWindow, row, timer)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    // Children inherit it: the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::vector<RatioRow> ordered = RowsInOrder(rows, kRowOrder);
    PrintRatioTable(stdout,
                    "Processor time on a 640 x 480 stream at 30 fps, zentrik against zentrik-track",
                    "% core", "zentrik", "zentrik-track", ordered, kGoal, 2);
    return 0;
}
