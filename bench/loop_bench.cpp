// The tracking loop end to end, as separate processes on loopback: how many
// cycles a second zentrik-track runs with --interval 0, and how long a frame
// takes from the camera to the command it causes, each against a peer in
// the same run.
//
//   sim        zentrik-sim streaming at 100 frames a second, the target
//              centred: zentrik-track's cycles against a raw
//              cv::VideoCapture::read of the same kind of stream. Shows
//              whether the loop keeps up with the camera.
//   on demand  a rig (loop_bench_rig.h) that sends the next frame as soon
//              as a turn has been answered, the target always off centre:
//              zentrik-track against a raw client that reads the frame and
//              sends the same command from this process. The cycle time is
//              the loop's capacity when the camera never holds it back.
//   latency    the same rig sending each frame 5 ms after the reply, when
//              the reader already waits: from the frame's send to its
//              command's arrival at the controller, median and 95th
//              percentile per repetition.
//
// The two sides of a case run one after the other, so a slow stretch of the
// machine would land on one side only. Unless told otherwise, each case
// therefore runs 10 times with the sides taking turns in random order, and
// the table compares the medians.
//
// Run from a RelWithDebInfo or Release build:
//   build/bench/loop_bench [--benchmark_repetitions=N] [--benchmark_filter=latency]
// The closing table gives milliseconds and the ratios zentrik-track / peer.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/RatioTable.h"
#include "bench/loop_bench_peer.h"
#include "bench/loop_bench_processes.h"
#include "bench/loop_bench_rig.h"
#include "bench/loop_bench_viewer.h"

namespace zentrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWarmUpCycles = 30;
constexpr int kSimCycles = 300;
constexpr int kOnDemandCycles = 1000;
constexpr int kLatencyCycles = 400;
constexpr auto kLatencySettle = 5ms;
const QStringList kSimOptions{"--fps", "100", "--start-bearing", "0"};
// The loop's own work per frame (hand-off from the capture thread, picture
// copy, scan, report) should cost no more than the frame's way in (HTTP,
// JPEG decode) that both sides pay.
constexpr double kGoal = 2.0;
// From a frame to its command, the loop should add little to what the frame's
// way in costs the least client.
constexpr double kLatencyMedianGoal = 1.15;
constexpr double kLatencyTailGoal = 1.3;

const std::vector<std::string> kRowOrder{"cycle, sim at 100 fps", "cycle, frame on demand",
                                         "latency, median", "latency, 95th percentile"};
std::map<std::string, RatioRow> rows;

void Record(const std::string& row, bool ours, double milliseconds)
{
    RatioRow& entry = rows[row];
    entry.name = row;
    (ours ? entry.ours : entry.peer).values.push_back(milliseconds);
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(fraction * double(values.size() - 1) + 0.5);
    return values[rank];
}

// The warm-up and the timed cycles: zentrik-track then ends by itself.
long long CyclesFor(const benchmark::State& state)
{
    return kWarmUpCycles + static_cast<long long>(state.max_iterations);
}

// Warms up, then runs one cycle per iteration; records ms per cycle.
void TimeCycles(benchmark::State& state, const std::string& row, bool ours,
                const std::function<void()>& cycle)
{
    for (int i = 0; i < kWarmUpCycles; ++i) {
        cycle();
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        cycle();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    Record(row, ours, 1000.0 * seconds / double(state.iterations()));
}

void RecordLatencies(benchmark::State& state, LoopRig& rig, bool ours)
{
    const std::vector<double> latencies = rig.takeLatencies();
    if (latencies.empty()) {
        state.SkipWithError("the rig paired no command with its frame");
        return;
    }
    const double median = 1000.0 * Percentile(latencies, 0.5);
    const double p95 = 1000.0 * Percentile(latencies, 0.95);
    Record("latency, median", ours, median);
    Record("latency, 95th percentile", ours, p95);
    state.counters["latency_median_ms"] = median;
    state.counters["latency_p95_ms"] = p95;
    state.counters["rescues"] = double(rig.rescues());
}

template <typename Body>
void Guarded(benchmark::State& state, Body&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_Tracker_Sim(benchmark::State& state)
{
    Guarded(state, [&] {
        SimRun sim(kSimOptions);
        TrackerRun track(sim.streamUrl, sim.controllerPort, CyclesFor(state));
        TimeCycles(state, "cycle, sim at 100 fps", true, [&] { track.nextCycle(); });
    });
}

void BM_RawRead_Sim(benchmark::State& state)
{
    Guarded(state, [&] {
        SimRun sim(kSimOptions);
        RawClient client(sim.streamUrl.toStdString());
        TimeCycles(state, "cycle, sim at 100 fps", false, [&] { client.readFrame(); });
    });
}

void BM_Tracker_OnDemand(benchmark::State& state)
{
    Guarded(state, [&] {
        LoopRig rig(0us);
        TrackerRun track(QString::fromStdString(rig.streamUrl()), rig.controllerPort(),
                         CyclesFor(state));
        TimeCycles(state, "cycle, frame on demand", true, [&] { track.nextCycle(); });
    });
}

void BM_RawClient_OnDemand(benchmark::State& state)
{
    Guarded(state, [&] {
        LoopRig rig(0us);
        RawClient client(rig.streamUrl());
        client.connectController(rig.controllerPort());
        TimeCycles(state, "cycle, frame on demand", false, [&] {
            // Frames from before the rig went on demand are passed over.
            while (client.readFrameId() != rig.newestFrameId()) {
            }
            client.turnAndWaitForReply();
        });
    });
}

// Runs `cycle` while the rig pairs each command with its frame; the
// warm-up's pairings are dropped.
void TimeLatencies(benchmark::State& state, LoopRig& rig, bool ours,
                   const std::function<void()>& cycle)
{
    for (int i = 0; i < kWarmUpCycles; ++i) {
        cycle();
    }
    rig.takeLatencies();
    for (auto _ : state) {
        cycle();
    }
    RecordLatencies(state, rig, ours);
}

void BM_Tracker_Latency(benchmark::State& state)
{
    Guarded(state, [&] {
        LoopRig rig(kLatencySettle);
        TrackerRun track(QString::fromStdString(rig.streamUrl()), rig.controllerPort(),
                         CyclesFor(state));
        TimeLatencies(state, rig, true, [&] { track.nextCycle(); });
    });
}

void BM_RawClient_Latency(benchmark::State& state)
{
    Guarded(state, [&] {
        LoopRig rig(kLatencySettle);
        RawClient client(rig.streamUrl());
        client.connectController(rig.controllerPort());
        TimeLatencies(state, rig, false, [&] {
            while (client.readFrameId() != rig.newestFrameId()) {
            }
            client.turnAndWaitForReply();
        });
    });
}

// The web view's cost (--serve): the latency case with a viewer of the
// frames at 5 a second and at the cycle's rate, against the same tracker
// without --serve, in the same run; and the CPU of the serving threads as a
// share of the rest of the tracker's.
struct ViewerCase {
    const char* name;  // the rows' prefix
    const char* fps;   // asked of the view; 1000 is above any cycle rate
};
const std::vector<ViewerCase> kViewerCases{{"viewer at 5 fps", "5"},
                                           {"viewer at the cycle's rate", "1000"}};
constexpr double kViewerLatencyGoal = 1.05;
std::map<std::string, Samples> servingShares;

void RecordViewerLatencies(benchmark::State& state, LoopRig& rig, bool ours,
                           const std::vector<ViewerCase>& cases)
{
    const std::vector<double> latencies = rig.takeLatencies();
    if (latencies.empty()) {
        state.SkipWithError("the rig paired no command with its frame");
        return;
    }
    for (const ViewerCase& viewer : cases) {
        Record(std::string(viewer.name) + ", latency median", ours,
               1000.0 * Percentile(latencies, 0.5));
        Record(std::string(viewer.name) + ", latency 95th percentile", ours,
               1000.0 * Percentile(latencies, 0.95));
    }
}

void TimeViewerLatencies(benchmark::State& state, LoopRig& rig, TrackerRun& track, bool ours,
                         const std::vector<ViewerCase>& cases)
{
    for (int i = 0; i < kWarmUpCycles; ++i) {
        track.nextCycle();
    }
    rig.takeLatencies();
    for (auto _ : state) {
        track.nextCycle();
    }
    RecordViewerLatencies(state, rig, ours, cases);
}

void BM_Tracker_Latency_Unserved(benchmark::State& state)
{
    Guarded(state, [&] {
        LoopRig rig(kLatencySettle);
        TrackerRun track(QString::fromStdString(rig.streamUrl()), rig.controllerPort(),
                         CyclesFor(state));
        TimeViewerLatencies(state, rig, track, false, kViewerCases);
    });
}

void BM_Tracker_Latency_Viewer(benchmark::State& state, const ViewerCase& viewer)
{
    Guarded(state, [&] {
        LoopRig rig(kLatencySettle);
        const int port = FreePort();
        // Two cycles more: the first shows that the view listens, the last
        // keeps the process there while its threads' times are read.
        TrackerRun track(QString::fromStdString(rig.streamUrl()), rig.controllerPort(),
                         CyclesFor(state) + 2, {"--serve", QString::number(port)});
        track.nextCycle();
        FrameViewer watching(port, viewer.fps);
        const ServingCpu before = ReadServingCpu(track.process().pid());
        TimeViewerLatencies(state, rig, track, true, {viewer});
        const ServingCpu after = ReadServingCpu(track.process().pid());
        const double serving = after.serving - before.serving;
        const double rest = (after.total - before.total) - serving;
        if (rest > 0) {
            servingShares[viewer.name].values.push_back(serving / rest);
            state.counters["serving_cpu_share"] = serving / rest;
        }
        state.counters["viewer_kib"] = double(watching.bytes()) / 1024.0;
    });
}

void RegisterViewerCases(const std::function<void(benchmark::internal::Benchmark*)>& each)
{
    each(benchmark::RegisterBenchmark("tracker/latency_unserved", BM_Tracker_Latency_Unserved));
    for (const ViewerCase& viewer : kViewerCases) {
        each(benchmark::RegisterBenchmark(
            (std::string("tracker/latency_") + viewer.name).c_str(),
            [&viewer](benchmark::State& state) { BM_Tracker_Latency_Viewer(state, viewer); }));
    }
}

void PrintViewerTables()
{
    std::vector<RatioRow> table;
    for (const ViewerCase& viewer : kViewerCases) {
        for (const char* figure : {", latency median", ", latency 95th percentile"}) {
            if (const auto row = rows.find(viewer.name + std::string(figure)); row != rows.end()) {
                table.push_back(row->second);
            }
        }
    }
    if (!table.empty()) {
        PrintRatioTable(stdout, "The loop's latency with the web view watched, against no view",
                        "ms", "served", "unserved", table, kViewerLatencyGoal, 3);
    }
    for (const ViewerCase& viewer : kViewerCases) {
        if (const auto share = servingShares.find(viewer.name); share != servingShares.end()) {
            std::printf("serving's CPU, %s: %s%% of the rest of zentrik-track's\n", viewer.name,
                        FormatSamples(Samples{[&] {
                                          std::vector<double> percent;
                                          for (const double value : share->second.values) {
                                              percent.push_back(100.0 * value);
                                          }
                                          return percent;
                                      }()},
                                      1)
                            .c_str());
        }
    }
}

constexpr int kDefaultRepetitions = 10;

bool Given(const std::vector<char*>& arguments, std::string_view option)
{
    return std::any_of(arguments.begin(), arguments.end(), [&](const char* argument) {
        return std::string_view(argument).substr(0, option.size()) == option;
    });
}

// The command line with the turn-taking and the repetitions added where the
// user gave neither; the strings live as long as the program.
std::vector<char*> WithTurnTaking(int argc, char** argv)
{
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::string repetitions =
        "--benchmark_repetitions=" + std::to_string(kDefaultRepetitions);
    std::vector<char*> arguments(argv, argv + argc);
    if (!Given(arguments, "--benchmark_enable_random_interleaving")) {
        arguments.push_back(interleave.data());
    }
    if (!Given(arguments, "--benchmark_repetitions")) {
        arguments.push_back(repetitions.data());
    }
    arguments.push_back(nullptr);
    return arguments;
}

void Register()
{
    const auto each = [](benchmark::internal::Benchmark* b, int iterations) {
        b->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    each(benchmark::RegisterBenchmark("tracker/sim_100fps", BM_Tracker_Sim), kSimCycles);
    each(benchmark::RegisterBenchmark("raw_read/sim_100fps", BM_RawRead_Sim), kSimCycles);
    each(benchmark::RegisterBenchmark("tracker/on_demand", BM_Tracker_OnDemand), kOnDemandCycles);
    each(benchmark::RegisterBenchmark("raw_client/on_demand", BM_RawClient_OnDemand),
         kOnDemandCycles);
    each(benchmark::RegisterBenchmark("tracker/latency", BM_Tracker_Latency), kLatencyCycles);
    each(benchmark::RegisterBenchmark("raw_client/latency", BM_RawClient_Latency), kLatencyCycles);
    RegisterViewerCases([&](benchmark::internal::Benchmark* b) { each(b, kLatencyCycles); });
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments = WithTurnTaking(argc, argv);
    int count = int(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 2;
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::vector<RatioRow> ordered = RowsInOrder(rows, kRowOrder);
    // One table for each goal.
    const std::vector<std::pair<std::vector<std::string>, double>> tables{
        {{kRowOrder[0], kRowOrder[1]}, kGoal},
        {{kRowOrder[2]}, kLatencyMedianGoal},
        {{kRowOrder[3]}, kLatencyTailGoal}};
    for (const auto& [names, goal] : tables) {
        std::vector<RatioRow> table;
        for (const RatioRow& row : ordered) {
            if (std::find(names.begin(), names.end(), row.name) != names.end()) {
                table.push_back(row);
            }
        }
        if (!table.empty()) {
            PrintRatioTable(stdout, "The loop, zentrik-track against the least a client could do",
                            "ms", "zentrik-track", "peer", table, goal, 3);
        }
    }
    PrintViewerTables();
    for (const RatioRow& row : ordered) {
        if (row.name.rfind("cycle", 0) == 0 && !row.ours.empty() && !row.peer.empty()) {
            std::printf("%s: zentrik-track %.1f cycles/s, peer %.1f/s\n", row.name.c_str(),
                        1000.0 / row.ours.median(), 1000.0 / row.peer.median());
        }
    }
    return 0;
}
