// How long each program takes to end once asked to, against a bare Qt
// program's close in the same run. SIGTERM asks: the window and the tuner
// close their windows on it exactly as their close buttons do.
//
//   window, timer running   zentrik cycling against zentrik-sim
//   window, stream stalled  the same with the simulator stopped (SIGSTOP) a
//                           second before: the capture thread waits in a read
//   tuner                   zentrik-tune on a 300-frame recording
//   simulator with clients  zentrik-sim serving a zentrik-track
//
// Run from a Release build:
//   build/bench/exit_bench
// The closing table gives ms from the request to the process's end, and the
// ratio to the bare program's. A close within 0.3 s is the goal; the bare
// program's takes a few tens of ms, hence the goal of a ratio of 5.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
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

constexpr auto kWarmUp = 2s;
constexpr int kSafetyMs = 10000;
constexpr double kGoal = 5;

const std::vector<std::string> kRowOrder{"window, timer running", "window, stream stalled", "tuner",
                                         "simulator with clients"};
std::map<std::string, RatioRow> rows;
QString recording;  // made once, before the cases

// Asks `child` to end and returns the milliseconds until it has.
double MillisecondsToEnd(ChildProcess& child)
{
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid_t(child.pid()), SIGTERM);
    if (child.waitForExit(kSafetyMs) != 0) {
        throw std::runtime_error("it did not end cleanly within 10 s");
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
        .count();
}

double PeerMilliseconds()
{
    ChildProcess peer(ZENTRIK_EXIT_PEER_EXECUTABLE, {});
    std::this_thread::sleep_for(kWarmUp);
    return MillisecondsToEnd(peer);
}

QStringList WindowArguments(const SimRun& sim)
{
    return {"--camera",  sim.streamUrl, "--host",
            "127.0.0.1", "--port",      QString::number(sim.controllerPort),
            "--timer"};
}

double WindowRunning()
{
    SimRun sim({});
    ChildProcess window(ZENTRIK_WINDOW_EXECUTABLE, WindowArguments(sim));
    std::this_thread::sleep_for(kWarmUp);
    return MillisecondsToEnd(window);
}

double WindowStalled()
{
    SimRun sim({});
    ChildProcess window(ZENTRIK_WINDOW_EXECUTABLE, WindowArguments(sim));
    std::this_thread::sleep_for(kWarmUp);
    ::kill(pid_t(sim.process.pid()), SIGSTOP);
    std::this_thread::sleep_for(1s);
    const double ms = MillisecondsToEnd(window);
    ::kill(pid_t(sim.process.pid()), SIGCONT);
    return ms;
}

double Tuner()
{
    ChildProcess tuner(ZENTRIK_TUNE_EXECUTABLE, {recording});
    std::this_thread::sleep_for(kWarmUp);
    return MillisecondsToEnd(tuner);
}

double SimulatorWithClients()
{
    SimRun sim({});
    ChildProcess track(ZENTRIK_TRACK_EXECUTABLE, {"--camera", sim.streamUrl, "--controller",
                                                  QString("127.0.0.1:%1").arg(sim.controllerPort)});
    track.readLine();  // its first cycle is done: both links are up
    std::this_thread::sleep_for(kWarmUp);
    return MillisecondsToEnd(sim.process);
}

void MakeRecording(const QString& folder)
{
    SimRun sim({});
    ChildProcess track(
        ZENTRIK_TRACK_EXECUTABLE,
        {"--camera", sim.streamUrl, "--controller", QString("127.0.0.1:%1").arg(sim.controllerPort),
         "--interval", "0", "--cycles", "300", "--record", folder});
    if (track.waitForExit(60000) != 0) {
        throw std::runtime_error("zentrik-track could not record " + folder.toStdString());
    }
}

void Measure(benchmark::State& state, const std::string& row, const std::function<double()>& ours)
{
    try {
        for (auto _ : state) {
            const double oursMs = ours();
            const double peerMs = PeerMilliseconds();
            RatioRow& entry = rows[row];
            entry.name = row;
            entry.ours.values.push_back(oursMs);
            entry.peer.values.push_back(peerMs);
            state.counters["ours_ms"] = oursMs;
            state.counters["bare_qt_ms"] = peerMs;
            state.SetIterationTime(oursMs / 1000);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Register()
{
    const std::vector<std::function<double()>> cases{WindowRunning, WindowStalled, Tuner,
                                                     SimulatorWithClients};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark(("exit/" + kRowOrder[i]).c_str(), Measure, kRowOrder[i],
                                     cases[i])
            ->Iterations(1)
            ->Repetitions(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    // Children inherit it: the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    QTemporaryDir folder;
    recording = QDir(folder.path()).filePath("run");
    try {
        MakeRecording(recording);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exit_bench: %s\n", error.what());
        return 1;
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PrintRatioTable(stdout, "Time to end once asked to, against a bare Qt program's close", "ms",
                    "ours", "bare Qt", RowsInOrder(rows, kRowOrder), kGoal, 1);
    return 0;
}
