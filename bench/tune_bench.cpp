// Times the tuner's answer to a change: the whole of a 1,000-frame recording
// re-run from its first frame at a new tolerance, with the cycle's own code
// and the target adapting (ReplayFrames, as zentrik-tune runs it), against
// OpenCV decoding the same frames (cv::imread of each PNG file), which any
// tool that re-reads a recording pays. The recording is written first by the
// recorder itself, of frames like the simulated robot's (a red bar drifting
// across a noisy background); the tuner reads it once and holds it in memory.
//
// Run: tune_bench [--benchmark_repetitions=5]
// The closing table gives ms per recording and the ratio re-run / decode
// (goal: at most 0.1). Exits 1 when the re-run does not decide on every frame.

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/CollectingReporter.h"
#include "bench/RatioTable.h"
#include "recording/RunRecorder.h"
#include "tests/support/BmpFrame.h"
#include "tracking/ReplayFrames.h"
#include "tune/RecordedRun.h"

namespace zentrik::bench {
namespace {

constexpr int kFrames = 1000;
constexpr modImageProcess::ScanTarget kRecorded{200, 40, 40, 40};

// Frame `n`: a noisy blue-grey background and a red bar 20 px wide, half
// the height, drifting across and back, its colour drifting a little.
std::vector<std::uint8_t> SceneFrame(int n, std::mt19937& noise)
{
    std::uniform_int_distribution<int> jitter(-6, 6);
    const int barLeft = 70 + int(std::lround(60 * std::sin(n * 0.02)));
    const int redShift = int(std::lround(10 * std::sin(n * 0.005)));
    const auto clamp = [](int v) { return std::uint8_t(std::min(255, std::max(0, v))); };
    std::vector<std::uint8_t> frame = testing::MakeFrame([&](int x, int row) {
        const bool bar = x >= barLeft && x < barLeft + 20 && row >= 30 && row < 90;
        const Rgb base = bar ? Rgb{clamp(210 + redShift), 45, 35} : Rgb{70, 90, 110};
        return Rgb{clamp(base.red + jitter(noise)), clamp(base.green + jitter(noise)),
                   clamp(base.blue + jitter(noise))};
    });
    frame.push_back(0);  // as the grab leaves it
    return frame;
}

// The recording, written once by the recorder: FOLDER/000001.png on.
struct Recording {
    QTemporaryDir scratch;
    std::string folder;
    std::vector<std::string> files;
    std::shared_ptr<const tune::Pictures> pictures;
    std::string problem;

    Recording()
    {
        folder = scratch.filePath("run").toStdString();
        {
            recording::RunSettings settings;
            settings.program = "tune_bench";
            settings.target = kRecorded;
            // Room for them all: written faster than a camera gives them.
            recording::RunRecorder::Options options;
            options.queuedFrames = kFrames;
            options.endWait = std::chrono::minutes(2);
            auto recorder = recording::RunRecorder::start(folder, settings, options);
            if (!recorder) {
                problem = "cannot write the recording in " + folder;
                return;
            }
            std::mt19937 noise(7);
            for (int n = 1; n <= kFrames; ++n) {
                recording::CycleRecord cycle;
                cycle.cycle = n;
                cycle.summary.frame = SceneFrame(n, noise);
                cycle.summary.target = kRecorded;
                recorder->record(cycle);
            }
        }
        for (int n = 1; n <= kFrames; ++n) {
            files.push_back(folder + "/" + recording::RunRecorder::FrameFileName(std::uint64_t(n)));
        }
        std::optional<tune::RecordedRun> run = tune::LoadRecordedRun(folder, problem);
        if (run) {
            pictures = run->pictures;
        }
        if (pictures && pictures->size() != std::size_t(kFrames)) {
            problem = "the recording read back holds " + std::to_string(pictures->size()) +
                      " frames, not " + std::to_string(kFrames);
        }
    }
};

Recording* recorded = nullptr;

void TimeReRun(benchmark::State& state)
{
    if (!recorded->problem.empty()) {
        state.SkipWithError(recorded->problem.c_str());
        return;
    }
    // A new tolerance every time, as a dragged slider gives.
    std::int32_t tolerance = 20;
    std::int64_t matched = 0;
    for (auto _ : state) {
        modImageProcess::ScanTarget start = kRecorded;
        start.tolerance = tolerance;
        tolerance = tolerance == 60 ? 20 : tolerance + 1;
        const auto cycles = modImageProcess::ReplayFrames(*recorded->pictures, start);
        if (cycles.size() != std::size_t(kFrames)) {
            state.SkipWithError("the re-run did not decide on every frame");
            return;
        }
        matched += cycles.back().decision.matches;
        benchmark::DoNotOptimize(cycles.data());
    }
    if (matched == 0) {
        state.SkipWithError("the re-run matched nothing: the frames are not what they should be");
    }
}

void TimeDecode(benchmark::State& state)
{
    if (!recorded->problem.empty()) {
        state.SkipWithError(recorded->problem.c_str());
        return;
    }
    for (auto _ : state) {
        for (const std::string& file : recorded->files) {
            cv::Mat frame = cv::imread(file, cv::IMREAD_UNCHANGED);
            if (frame.empty()) {
                state.SkipWithError(("cannot decode " + file).c_str());
                return;
            }
            benchmark::DoNotOptimize(frame.data);
        }
    }
}

const std::string kReRun = "rerun_1000_frames/new_tolerance";
const std::string kDecode = "decode_1000_frames/imread_png";

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // One thread on each side: the tuner re-runs on one.
    cv::setNumThreads(1);
    Recording recording;
    recorded = &recording;

    benchmark::RegisterBenchmark(kReRun.c_str(), TimeReRun)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kDecode.c_str(), TimeDecode)->Unit(benchmark::kMillisecond);
    CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<RatioRow> rows = {
        {"1,000 frames", reporter.figures(kReRun), reporter.figures(kDecode)}};
    PrintRatioTable(stdout,
                    "The tuner's re-run of a whole recording at a new tolerance against OpenCV "
                    "decoding its PNG frames (one thread), per recording",
                    "ms", "re-run", "imread", rows, 0.1, 2);
    for (const std::string& error : reporter.errors()) {
        std::fprintf(stderr, "tune_bench: %s\n", error.c_str());
    }
    return reporter.errors().empty() ? 0 : 1;
}
