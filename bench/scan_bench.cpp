// Times one frame's tracking work, the reset of the pictures, grid and sums
// that the cycle makes before it, the scan's core ScanPixels and the
// choice of the winning column (TotalColumns, WinningDirection), against the
// same work done with OpenCV in the same run (scan_bench_sides.h). The frames
// are in scan_bench_frames.h.
//
// Before any timing each case runs both sides once and compares every output
// with the plain reading of the rules (scan_bench_check.h); a difference
// skips the case with the reason and makes the program exit 1, so a faster
// scan that changes behaviour cannot post a figure.
//
// Run: scan_bench [--benchmark_repetitions=5] [--benchmark_filter=...]
// The closing table gives ns per frame and the ratio ours / OpenCV. Exits 1
// only when outputs differ; a missed goal shows in the table.
//
// On a noisy machine, instruction counts give a steadier ratio (each side
// runs once in the check and at least once timed; divide by the calls):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RunOurs*'
//     --toggle-collect='*RunOpenCv*' bench/scan_bench --benchmark_filter=/blob_
//     --benchmark_min_time=0.001
//   callgrind_annotate --tree=caller --inclusive=yes callgrind.out.<pid>

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/CollectingReporter.h"
#include "bench/RatioTable.h"
#include "bench/scan_bench_check.h"
#include "bench/scan_bench_frames.h"
#include "bench/scan_bench_sides.h"

namespace zentrik::bench {
namespace {

// ---------------------------------------------------------------------------
// The timed loops.

// Our side pays what every cycle pays before its scan: the reset of both
// pictures, the grid and the sums (OursState::reset), on the same pictures
// from frame to frame, as the window's own pictures are.
void TimeOurs(benchmark::State& state, const Frame* frame)
{
    if (const std::string& problem = CheckOnce(*frame); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    OursState work;
    for (auto _ : state) {
        work.reset();
        ScanOutcome outcome = RunOurs(*frame, kScanTarget, work);
        benchmark::DoNotOptimize(outcome);
    }
}

void TimeOpenCv(benchmark::State& state, const Frame* frame)
{
    if (const std::string& problem = CheckOnce(*frame); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    OpenCvState work;
    for (auto _ : state) {
        ScanOutcome outcome = RunOpenCv(*frame, kScanTarget, work);
        benchmark::DoNotOptimize(outcome);
    }
}

// ---------------------------------------------------------------------------
// Reporting: the usual console output, and the figures kept for the table.

const std::string kOursPrefix = "scan/ours/";
const std::string kOpenCvPrefix = "scan/opencv/";

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;

    // With JSON or CSV on stdout the table goes to stderr, out of the data.
    std::FILE* tableStream = stdout;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--benchmark_format=") &&
            argument != "--benchmark_format=console") {
            tableStream = stderr;
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // One thread on each side: the scan runs on the window's thread, and the
    // machine's cores are shared.
    cv::setNumThreads(1);

    const std::vector<Frame> frames = {
        MakeFrame("none_0pct", Layout::None, 1),
        MakeFrame("blob_10pct", Layout::Blob, 2),
        MakeFrame("scattered_10pct", Layout::Scattered, 3),
        MakeFrame("all_100pct", Layout::All, 4),
    };
    for (const Frame& frame : frames) {
        benchmark::RegisterBenchmark((kOursPrefix + frame.name).c_str(), TimeOurs, &frame)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((kOpenCvPrefix + frame.name).c_str(), TimeOpenCv, &frame)
            ->Unit(benchmark::kNanosecond);
    }

    CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<RatioRow> rows;
    for (const Frame& frame : frames) {
        RatioRow row{frame.name, reporter.figures(kOursPrefix + frame.name),
                     reporter.figures(kOpenCvPrefix + frame.name)};
        if (!row.ours.empty() || !row.peer.empty()) {
            rows.push_back(std::move(row));
        }
    }
    if (!rows.empty()) {
        PrintRatioTable(
            tableStream,
            "The reset, ScanPixels and the winning column against OpenCV (one thread), per frame",
            "ns", "ours", "OpenCV", rows, 0.25, 0);
    }
    for (const std::string& error : reporter.errors()) {
        std::fprintf(stderr,
                     "scan_bench: %s (a side no longer follows the scan's rules: fix it before "
                     "timing)\n",
                     error.c_str());
    }
    return reporter.errors().empty() ? 0 : 1;
}
