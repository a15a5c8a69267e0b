// Times one frame's tracking work, ScanFrame + ChooseDirection, against the
// same work done with OpenCV in the same run: cv::inRange for the match mask,
// the masked mean, the match count per column band, and the copy of the
// frame into a display image. Both sides read the target fields and act on
// the direction through the same stub window.
//
// Before any timing each case runs both sides once and compares every output;
// a difference skips the case with the reason and makes the program exit 1,
// so a faster ScanFrame that changes behaviour cannot post a figure.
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

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/CollectingReporter.h"
#include "bench/RatioTable.h"
#include "platform/SocketControl.h"
#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::bench {
namespace {

namespace mip = modImageProcess;

constexpr int kWidth = mip::kFrameWidth;
constexpr int kHeight = mip::kFrameHeight;
constexpr int kPixels = kWidth * kHeight;

// The colour every case looks for. The range sits inside 0..255 on every
// channel, so OpenCV's bounds need no clipping.
constexpr Rgb kTarget{200, 40, 40};
constexpr int kTolerance = 30;
constexpr Rgb kBackground{0, 0, 0};

bool InRange(int value, int target)
{
    return target - kTolerance <= value && value <= target + kTolerance;
}

// ---------------------------------------------------------------------------
// Frames

struct Frame {
    std::string name;
    std::vector<std::uint8_t> bytes;  // BMP file, plus the grab's spare byte
    std::int32_t size = 0;            // what the grab reports: the file's size
    std::int64_t planted = 0;         // pixels made to match
};

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value,
                     int width)
{
    for (int i = 0; i < width; ++i) {
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
}

// A 24-bit BMP header for a bottom-up 160 x 120 image.
void WriteBmpHeader(std::vector<std::uint8_t>& bytes)
{
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittleEndian(bytes, 2, std::uint32_t(mip::kFrameBytes), 4);
    PutLittleEndian(bytes, 10, mip::kHeaderBytes, 4);
    PutLittleEndian(bytes, 14, 40, 4);
    PutLittleEndian(bytes, 18, kWidth, 4);
    PutLittleEndian(bytes, 22, kHeight, 4);
    PutLittleEndian(bytes, 26, 1, 2);
    PutLittleEndian(bytes, 28, 24, 2);
    PutLittleEndian(bytes, 34, std::uint32_t(3 * kPixels), 4);
}

enum class Layout { None, Blob, Scattered, All };

// Which pixels (index = buffer row * 160 + x) match. The blob is the 10 % of
// pixels nearest a point right of centre, so the robot is told to turn; the
// scattered case picks the same number at random.
std::vector<bool> MatchingPixels(Layout layout, std::mt19937& random)
{
    std::vector<bool> matching(kPixels, layout == Layout::All);
    if (layout == Layout::None || layout == Layout::All) {
        return matching;
    }
    const int wanted = kPixels / 10;
    std::vector<int> order(kPixels);
    std::iota(order.begin(), order.end(), 0);
    if (layout == Layout::Scattered) {
        std::shuffle(order.begin(), order.end(), random);
    } else {
        constexpr int kCentreX = 112, kCentreRow = 70;
        auto distance = [](int index) {
            const int dx = index % kWidth - kCentreX, dy = index / kWidth - kCentreRow;
            return dx * dx + dy * dy;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return distance(a) < distance(b); });
    }
    for (int i = 0; i < wanted; ++i) {
        matching[std::size_t(order[std::size_t(i)])] = true;
    }
    return matching;
}

// A matching colour: every channel anywhere in its range, bounds included.
Rgb MatchingColour(std::mt19937& random)
{
    auto channel = [&](int target) {
        return std::uint8_t(
            std::uniform_int_distribution<int>(target - kTolerance, target + kTolerance)(random));
    };
    return {channel(kTarget.red), channel(kTarget.green), channel(kTarget.blue)};
}

// A colour that does not match. A quarter are near misses, one channel just
// outside its range and the others inside, so that a test of the wrong
// channels or an off-by-one bound changes the counts.
Rgb MissingColour(std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    if (byte(random) < 64) {
        Rgb colour = MatchingColour(random);
        const int channel = byte(random) % 3;
        const int side = byte(random) % 2 == 0 ? -1 : 1;
        std::uint8_t* value = channel == 0   ? &colour.red
                              : channel == 1 ? &colour.green
                                             : &colour.blue;
        const int target = channel == 0 ? kTarget.red : channel == 1 ? kTarget.green : kTarget.blue;
        *value = std::uint8_t(target + side * (kTolerance + 1));
        return colour;
    }
    for (;;) {
        const Rgb colour{std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                         std::uint8_t(byte(random))};
        if (!(InRange(colour.red, kTarget.red) && InRange(colour.green, kTarget.green) &&
              InRange(colour.blue, kTarget.blue))) {
            return colour;
        }
    }
}

Frame MakeFrame(std::string name, Layout layout, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::vector<bool> matching = MatchingPixels(layout, random);

    Frame frame;
    frame.name = std::move(name);
    frame.size = mip::kFrameBytes;
    frame.bytes.assign(std::size_t(mip::kFrameBytes) + 1, 0);
    WriteBmpHeader(frame.bytes);
    for (int i = 0; i < kPixels; ++i) {
        const Rgb colour =
            matching[std::size_t(i)] ? MatchingColour(random) : MissingColour(random);
        std::uint8_t* pixel = frame.bytes.data() + mip::kHeaderBytes + 3 * i;
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        frame.planted += matching[std::size_t(i)] ? 1 : 0;
    }
    return frame;
}

// ---------------------------------------------------------------------------
// The stub window: the target fields, a socket whose sends go nowhere and a
// reply wait that returns at once. Nothing in it does work per call beyond
// returning the field text.

class NullSocket final : public SocketControl {
public:
    void setProtocol(std::int32_t) override {}
    void setRemoteHost(const std::string&) override {}
    std::string remoteHost() const override { return {}; }
    void setRemotePort(std::int32_t) override {}
    std::int32_t remotePort() const override { return 0; }
    void Connect() override {}
    void sendData(const std::string&) override {}
    std::string GetData() override { return {}; }
    void Close() override {}
};

[[noreturn]] void NotPartOfTheScan(const char* member)
{
    throw std::logic_error(
        std::string("scan_bench: the stub window's ") + member +
        " was called; the scan now needs it, so implement it in bench/scan_bench.cpp");
}

class BenchWindow final : public CycleWindow {
public:
    PictureSurface& picture1() override { NotPartOfTheScan("picture1()"); }
    PictureSurface& picture2() override { NotPartOfTheScan("picture2()"); }
    CameraControl& quickCam() override { NotPartOfTheScan("quickCam()"); }
    SocketControl& winsock1() override { return socket_; }

    std::string fieldText(TargetField field) const override { return fields_[std::size_t(field)]; }
    void setFieldText(TargetField field, const std::string& text) override
    {
        fields_[std::size_t(field)] = text;
    }
    void setFieldMarked(TargetField, bool) override {}
    void setDirectionText(const std::string&) override {}
    void setTimeText(const std::string&) override {}
    void setBackColor(Rgb) override {}
    void WaitCMD() override {}

private:
    NullSocket socket_;
    // RED, GREEN, BLUE, BUF: short enough to stay in the string's own buffer.
    std::array<std::string, 4> fields_{DecimalText(kTarget.red), DecimalText(kTarget.green),
                                       DecimalText(kTarget.blue), DecimalText(kTolerance)};
};

// ---------------------------------------------------------------------------
// The two sides. Each returns what the comparison looks at.

struct ScanOutcome {
    std::int64_t matches = 0;
    double red = 0, green = 0, blue = 0;                     // mean colour of the matches
    std::array<std::int64_t, VoteGrid::kSize> bandTotals{};  // band 0 is not compared
    Direction direction = kNothingFound;
};

// Our side's pictures, grid and sums, as a cycle starts with them.
struct OursState {
    PictureSurface frame{kWidth, kHeight, kBackground};
    PictureSurface matches{kWidth, kHeight, kBackground};
    VoteGrid grid;
    double red = 0, green = 0, blue = 0;

    void reset()
    {
        frame.clear();
        matches.clear();
        mip::ClearVoteGrid(grid);
        red = green = blue = 0;
    }
};

[[gnu::noinline]] ScanOutcome RunOurs(const Frame& frame, BenchWindow& window, OursState& state)
{
    ScanOutcome outcome;
    outcome.matches = mip::ScanFrame(state.frame, state.matches, frame.bytes, frame.size,
                                     state.grid, state.red, state.green, state.blue, window);
    outcome.direction = mip::ChooseDirection(state.grid, window);
    outcome.red = state.red;
    outcome.green = state.green;
    outcome.blue = state.blue;
    for (int band = 1; band < VoteGrid::kSize; ++band) {
        outcome.bandTotals[std::size_t(band)] = state.grid(band, 0);
    }
    return outcome;
}

// The column bands: x / 10 rounded half to even, worked out here on its own
// so that the peer does not borrow the scan's table.
struct Band {
    int begin, end;  // x in [begin, end)
};

int BandOf(int x)
{
    return int(RoundHalfEven(x / 10.0));
}

std::vector<Band> MakeBands()
{
    std::vector<Band> bands;
    for (int x = 0; x < kWidth; ++x) {
        const auto band = std::size_t(BandOf(x));
        if (band >= bands.size()) {
            bands.push_back({x, x});
        }
        bands.back().end = x + 1;
    }
    return bands;
}

const std::vector<Band> kBands = MakeBands();

// The peer's buffers, made once: OpenCV reuses a destination of the right
// size and type, so the timed calls allocate no image.
struct OpenCvState {
    cv::Mat mask{kHeight, kWidth, CV_8UC1};
    cv::Mat flipped{kHeight, kWidth, CV_8UC3};
    cv::Mat columnSums{1, kWidth, CV_32SC1};
    std::vector<std::uint32_t> displayPixels = std::vector<std::uint32_t>(kPixels, 0);
    // 0xFFRRGGBB words are B, G, R, A bytes on this little-endian machine.
    cv::Mat display{kHeight, kWidth, CV_8UC4, displayPixels.data()};
};

std::int32_t FieldValue(const CycleWindow& window, TargetField field)
{
    const auto value = ParseWholeNumber(window.fieldText(field));
    if (!value) {
        throw std::runtime_error(std::string("scan_bench: target field ") + TargetFieldName(field) +
                                 " is not a number");
    }
    return *value;
}

[[gnu::noinline]] ScanOutcome RunOpenCv(const Frame& frame, BenchWindow& window, OpenCvState& state)
{
    const std::int32_t red = FieldValue(window, TargetField::RED);
    const std::int32_t green = FieldValue(window, TargetField::GREEN);
    const std::int32_t blue = FieldValue(window, TargetField::BLUE);
    const std::int32_t tolerance = FieldValue(window, TargetField::BUF);

    const cv::Mat image(kHeight, kWidth, CV_8UC3,
                        const_cast<std::uint8_t*>(frame.bytes.data() + mip::kHeaderBytes));
    cv::inRange(image, cv::Scalar(blue - tolerance, green - tolerance, red - tolerance),
                cv::Scalar(blue + tolerance, green + tolerance, red + tolerance), state.mask);

    cv::reduce(state.mask, state.columnSums, 0, cv::REDUCE_SUM, CV_32S);
    const std::int32_t* columnSums = state.columnSums.ptr<std::int32_t>(0);
    ScanOutcome outcome;
    for (std::size_t band = 0; band < kBands.size(); ++band) {
        std::int64_t total = 0;
        for (int x = kBands[band].begin; x < kBands[band].end; ++x) {
            total += columnSums[x];
        }
        outcome.bandTotals[band] = total / 255;
        outcome.matches += outcome.bandTotals[band];
    }

    // cv::mean multiplies by 1 / count, which can land a hair off a half;
    // the exact channel sum is recovered and divided, as the scan does.
    const cv::Scalar mean = cv::mean(image, state.mask);
    if (outcome.matches != 0) {
        const double count = double(outcome.matches);
        outcome.blue = RoundHalfEven(std::round(mean[0] * count) / count);
        outcome.green = RoundHalfEven(std::round(mean[1] * count) / count);
        outcome.red = RoundHalfEven(std::round(mean[2] * count) / count);
    }

    cv::flip(image, state.flipped, 0);
    cv::cvtColor(state.flipped, state.display, cv::COLOR_BGR2BGRA);

    // Leftmost band with the most matches, band 0 excluded, as ChooseDirection.
    std::size_t best = 0;
    std::int64_t most = 0;
    for (std::size_t band = 1; band < kBands.size(); ++band) {
        if (outcome.bandTotals[band] > most) {
            most = outcome.bandTotals[band];
            best = band;
        }
    }
    outcome.direction = best == 0 ? kNothingFound : Direction(int(best) - 8);
    mip::ActOnDirection(outcome.direction, window);
    return outcome;
}

// ---------------------------------------------------------------------------
// The comparison made before timing.

class Differences {
public:
    template <typename A, typename B>
    void expectEqual(const std::string& what, const A& ours, const B& theirs)
    {
        if (ours == theirs) {
            return;
        }
        ++count_;
        if (count_ <= 4) {
            text_ += (text_.empty() ? "" : "; ") + what + ": ours " + Show(ours) + ", OpenCV " +
                     Show(theirs);
        }
    }
    std::string text() const
    {
        return count_ <= 4 ? text_ : text_ + "; and " + std::to_string(count_ - 4) + " more";
    }

private:
    // Pixel words in hex, 0xAARRGGBB; numbers as they are.
    template <typename T>
    static std::string Show(const T& value)
    {
        if constexpr (std::is_same_v<T, std::uint32_t>) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", value);
            return text;
        } else {
            return std::to_string(value);
        }
    }

    int count_ = 0;
    std::string text_;
};

std::uint32_t BmpPixelWord(const Frame& frame, int bufferRow, int x)
{
    const std::uint8_t* pixel =
        frame.bytes.data() + mip::kHeaderBytes + 3 * (bufferRow * kWidth + x);
    return Rgb{pixel[2], pixel[1], pixel[0]}.argb();
}

// Runs both sides once on fresh state and describes every difference; empty
// when all outputs agree.
std::string CheckCase(const Frame& frame)
{
    BenchWindow window;
    OursState ours;
    OpenCvState peer;
    const ScanOutcome a = RunOurs(frame, window, ours);
    const ScanOutcome b = RunOpenCv(frame, window, peer);

    Differences diff;
    diff.expectEqual("match count", a.matches, b.matches);
    diff.expectEqual("match count against the pixels planted", a.matches, frame.planted);
    diff.expectEqual("mean red", a.red, b.red);
    diff.expectEqual("mean green", a.green, b.green);
    diff.expectEqual("mean blue", a.blue, b.blue);
    for (int band = 1; band < VoteGrid::kSize; ++band) {
        diff.expectEqual("band " + std::to_string(band) + " total", a.bandTotals[std::size_t(band)],
                         b.bandTotals[std::size_t(band)]);
    }
    diff.expectEqual("direction", int(a.direction), int(b.direction));

    // The grid cell by cell, worked out from the peer's mask: a match drawn
    // at y = 120 - buffer row counts into (band of x, y / 7 rounded half to
    // even); ChooseDirection then adds columns 1 to 18 up into row 0.
    VoteGrid expected;
    for (int bufferRow = 0; bufferRow < kHeight; ++bufferRow) {
        for (int x = 0; x < kWidth; ++x) {
            if (peer.mask.at<std::uint8_t>(bufferRow, x) != 0) {
                ++expected(BandOf(x), int(RoundHalfEven((kHeight - bufferRow) / 7.0)));
            }
        }
    }
    for (int column = 1; column < VoteGrid::kSize; ++column) {
        for (int row = 1; row < VoteGrid::kSize; ++row) {
            expected(column, 0) += expected(column, row);
        }
    }
    for (int column = 0; column < VoteGrid::kSize; ++column) {
        for (int row = 0; row < VoteGrid::kSize; ++row) {
            diff.expectEqual(
                "grid cell (" + std::to_string(column) + ", " + std::to_string(row) + ")",
                ours.grid(column, row), expected(column, row));
        }
    }
    if (peer.display.data != reinterpret_cast<const uchar*>(peer.displayPixels.data())) {
        diff.expectEqual("OpenCV display buffer reused (1 = yes)", 1, 0);
    }

    // The frame picture shows buffer row r at y = 120 - r; the display image
    // holds the whole frame top-down, so picture y is display row y - 1 and
    // the display's last row is buffer row 0, which the picture cannot show.
    const std::uint32_t* picture = ours.frame.data();
    const std::uint32_t* marks = ours.matches.data();
    for (int x = 0; x < kWidth; ++x) {
        const std::string at = "(" + std::to_string(x) + ", ";
        diff.expectEqual("frame picture " + at + "0) left as background", picture[x],
                         kBackground.argb());
        diff.expectEqual("match picture " + at + "0) left as background", marks[x],
                         kBackground.argb());
        for (int y = 1; y < kHeight; ++y) {
            const std::size_t index = std::size_t(y * kWidth + x);
            diff.expectEqual("frame picture " + at + std::to_string(y) + ")", picture[index],
                             peer.displayPixels[index - kWidth]);
            const bool matched = peer.mask.at<std::uint8_t>(kHeight - y, x) != 0;
            diff.expectEqual("match picture " + at + std::to_string(y) + ")", marks[index],
                             matched ? kMatchMark.argb() : kBackground.argb());
        }
        diff.expectEqual(
            "display bottom row (" + std::to_string(x) + ") against the frame's first row",
            BmpPixelWord(frame, 0, x), peer.displayPixels[std::size_t((kHeight - 1) * kWidth + x)]);
    }
    const std::string text = diff.text();
    return text.empty() ? text : frame.name + ": outputs differ: " + text;
}

// The library calls a benchmark several times while it sizes the run; the
// comparison is made on the first call only.
const std::string& CheckOnce(const Frame& frame)
{
    static std::map<std::string, std::string> verdicts;
    const auto found = verdicts.find(frame.name);
    return found != verdicts.end() ? found->second
                                   : verdicts.emplace(frame.name, CheckCase(frame)).first->second;
}

// ---------------------------------------------------------------------------
// The timed loops.

// Our side's state is reset outside the timing, a few copies at a time so
// that the pause is paid once per few frames. Two copies (300 KB) stay in a
// core's L2 cache, as the window's own pictures would between cycles.
constexpr std::size_t kStateCopies = 2;

void TimeOurs(benchmark::State& state, const Frame* frame)
{
    if (const std::string& problem = CheckOnce(*frame); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    BenchWindow window;
    std::vector<OursState> copies(kStateCopies);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == kStateCopies) {
            state.PauseTiming();
            for (OursState& copy : copies) {
                copy.reset();
            }
            state.ResumeTiming();
            next = 0;
        }
        ScanOutcome outcome = RunOurs(*frame, window, copies[next++]);
        benchmark::DoNotOptimize(outcome);
    }
}

void TimeOpenCv(benchmark::State& state, const Frame* frame)
{
    if (const std::string& problem = CheckOnce(*frame); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    BenchWindow window;
    OpenCvState work;
    for (auto _ : state) {
        ScanOutcome outcome = RunOpenCv(*frame, window, work);
        benchmark::DoNotOptimize(outcome);
    }
}

// What the reset left out of our figures costs, for the record.
void TimeReset(benchmark::State& state)
{
    std::vector<OursState> copies(kStateCopies);
    std::size_t next = 0;
    for (auto _ : state) {
        copies[next].reset();
        benchmark::ClobberMemory();
        next = (next + 1) % kStateCopies;
    }
}

// ---------------------------------------------------------------------------
// Reporting: the usual console output, and the figures kept for the table.

const std::string kOursPrefix = "scan/ours/";
const std::string kOpenCvPrefix = "scan/opencv/";
const std::string kResetName = "reset/pictures_and_grid";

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
    benchmark::RegisterBenchmark(kResetName.c_str(), TimeReset)->Unit(benchmark::kNanosecond);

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
        PrintRatioTable(tableStream,
                        "ScanFrame + ChooseDirection against OpenCV (one thread), per frame", "ns",
                        "ours", "OpenCV", rows, 0.5, 0);
    }
    if (const Samples reset = reporter.figures(kResetName); !reset.empty()) {
        std::fprintf(
            tableStream,
            "Not in 'ours': resetting both pictures, the grid and the sums, %s ns per frame.\n",
            FormatSamples(reset, 0).c_str());
    }
    for (const std::string& error : reporter.errors()) {
        std::fprintf(stderr,
                     "scan_bench: %s (the scan no longer matches the OpenCV reference: fix it "
                     "before timing)\n",
                     error.c_str());
    }
    return reporter.errors().empty() ? 0 : 1;
}
