// Frame age at grab: how old a stream's frame is when the program gets it.
// Streams served by Debian's ffmpeg on loopback from 640 x 480 frames at 30
// a second that the benchmark paints, every frame carrying its number in its
// pixels (FrameStamp.h):
//   h264       H.264 (libx264, ultrafast, zerolatency) in MPEG-TS over HTTP,
//              ffmpeg -listen 1
//   mjpeg      MJPEG in a multipart HTTP response, as IP cameras send it,
//              ffmpeg -listen 1
//   h264-rtsp  the same H.264 over RTSP (RTP on UDP), ffmpeg pushing into
//              the tests' RTSP relay
// A frame's age is the time from its hand-over to ffmpeg to the moment the
// reader has it:
//   ours    the camera control's grabs, back to back (size query and copy:
//           the newest frame, scaled to a 160 x 120 BMP)
//   opencv  cv::VideoCapture::read(), back to back, the way a program reads
//           a stream with OpenCV
// Both read at the same time, each a stream of its own of the same kind, so
// that both see the same machine; each lets two seconds of frames pass
// before it measures. Goals: H.264 at most a quarter of OpenCV's age on a
// machine of 4 cores or more; MJPEG no worse than OpenCV's.
//
// Run: frame_age_bench [--benchmark_repetitions=3]; pin it with taskset to
// see fewer cores (OpenCV's decoder still takes one thread per CPU there).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <QCoreApplication>

#include "bench/CollectingReporter.h"
#include "bench/FrameStamp.h"
#include "bench/RatioTable.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tests/platform/camera/FfmpegStream.h"
#include "tracking/modImageProcess.h"

namespace zentrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FfmpegStream;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kIntervalMs = 33;
constexpr int kSettleFrames = 60;
constexpr int kMeasuredFrames = 300;
constexpr int kPictureWidth = modImageProcess::kFrameWidth;
constexpr int kPictureHeight = modImageProcess::kFrameHeight;
constexpr std::int32_t kPictureBytes = modImageProcess::kFrameBytes;

// When each frame number went to ffmpeg; written on the stream's thread.
class SendLog {
public:
    void sent(std::int64_t number)
    {
        std::lock_guard lock(mutex_);
        times_[std::size_t(number % kSlots)] = Clock::now();
    }
    Clock::time_point at(int stamp) const
    {
        std::lock_guard lock(mutex_);
        return times_[std::size_t(stamp % kSlots)];
    }

private:
    static constexpr int kSlots = 1 << kStampBits;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> times_ = std::vector<Clock::time_point>(kSlots);
};

// What a camera sees: a still background with grain, a disc that moves.
class Scene {
public:
    Scene() : background_(kHeight, kWidth, CV_8UC3)
    {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                background_.at<cv::Vec3b>(y, x) = {std::uint8_t(x * 255 / kWidth),
                                                   std::uint8_t(y * 255 / kHeight), 90};
            }
        }
        cv::Mat grain(background_.size(), CV_8UC3);
        cv::randu(grain, 0, 24);
        background_ += grain;
    }

    void paint(std::int64_t number, std::vector<std::uint8_t>& bgr) const
    {
        cv::Mat frame(kHeight, kWidth, CV_8UC3, bgr.data());
        background_.copyTo(frame);
        cv::circle(frame, {80 + int(number * 7 % 480), 300}, 60, {30, 30, 220}, cv::FILLED);
        StampNumber(frame, number);
    }

private:
    cv::Mat background_;
};

// Median and 95th percentile of each case's ages, one of each per run, ms.
std::map<std::string, Samples> gMedians;
std::map<std::string, Samples> gP95s;

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// The next frame read: the number stamped in it, and when it was decoded
// (for OpenCV's read(), when the read returned; for the camera control,
// when its capture thread had it, before the hand-out to the grab).
struct Read {
    int stamp = 0;
    Clock::time_point decoded;
};
using Reader = std::function<Read()>;

Reader OursReader(const std::string& url, std::shared_ptr<void>& keep)
{
    auto camera = std::make_shared<OpenCvCameraControl>(CameraSource::parse(url));
    if (camera->open() == 0) {
        throw std::runtime_error(camera->openFailure());
    }
    camera->pictureFormat(kPictureWidth, kPictureHeight, 24, 0);
    keep = camera;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(kPictureBytes);
    return [camera, buffer] {
        std::int32_t size = 0;
        camera->pictureCopy(0, 24, nullptr, size, "");
        size = kPictureBytes;
        camera->pictureCopy(0, 24, buffer->data(), size, "");
        const std::uint8_t* bmp = buffer->data();
        // Rows bottom-up after the header, no padding at this width.
        const int stamp = ReadStamp(kPictureWidth, kPictureHeight, [bmp](int x, int y) {
            return bmp[modImageProcess::kHeaderBytes +
                       std::size_t(kPictureHeight - 1 - y) * kPictureWidth * 3 +
                       std::size_t(x) * 3 + 1];
        });
        return Read{stamp, camera->lastPictureArrival()};
    };
}

Reader OpenCvReader(const std::string& url, std::shared_ptr<void>& keep)
{
    auto capture = std::make_shared<cv::VideoCapture>(url, cv::CAP_FFMPEG);
    if (!capture->isOpened()) {
        throw std::runtime_error("OpenCV cannot open " + url);
    }
    keep = capture;
    auto frame = std::make_shared<cv::Mat>();
    return [capture, frame] {
        if (!capture->read(*frame) || frame->empty()) {
            throw std::runtime_error("OpenCV's read failed");
        }
        const auto decoded = Clock::now();
        return Read{ReadStamp(frame->cols, frame->rows,
                              [&](int x, int y) { return frame->at<cv::Vec3b>(y, x)[1]; }),
                    decoded};
    };
}

// A stream of stamped frames and when each went out.
class StampedStream {
public:
    StampedStream(FfmpegStream::Codec codec, FfmpegStream::Transport transport)
    {
        FfmpegStream::Options options;
        options.codec = codec;
        options.transport = transport;
        options.width = kWidth;
        options.height = kHeight;
        options.intervalMs = kIntervalMs;
        options.paint = [this](std::int64_t number, std::vector<std::uint8_t>& bgr) {
            scene_.paint(number, bgr);
        };
        options.sent = [this](std::int64_t number) { sends_.sent(number); };
        stream_ = std::make_unique<FfmpegStream>(std::move(options));
    }

    std::string url() const { return stream_->url().toStdString(); }

    // Milliseconds from the frame stamped `stamp` going out to `at`.
    double ageMs(int stamp, Clock::time_point at) const
    {
        return std::chrono::duration<double, std::milli>(at - sends_.at(stamp)).count();
    }
    // The same until now; throws when the stamp did not read back.
    double ageMs(int stamp) const
    {
        const double age = ageMs(stamp, Clock::now());
        if (age < 0 || age > 30000) {
            throw std::runtime_error("frame number " + std::to_string(stamp) +
                                     " did not read back right: it went out " +
                                     std::to_string(age) + " ms ago");
        }
        return age;
    }

private:
    Scene scene_;
    SendLog sends_;
    std::unique_ptr<FfmpegStream> stream_;  // last: its thread uses the two above
};

void Record(const std::string& name, const std::vector<double>& ages)
{
    if (!ages.empty()) {
        gMedians[name].values.push_back(Percentile(ages, 0.5));
        gP95s[name].values.push_back(Percentile(ages, 0.95));
    }
}

// Our grabs are the benchmark's iterations; OpenCV's reads run alongside on
// a thread of their own, as long as ours do.
void FrameAge(benchmark::State& state, const std::string& kind, FfmpegStream::Codec codec,
              FfmpegStream::Transport transport)
{
    StampedStream oursStream(codec, transport);
    StampedStream peerStream(codec, transport);
    std::shared_ptr<void> oursKeep;
    std::shared_ptr<void> peerKeep;
    const Reader ours = OursReader(oursStream.url(), oursKeep);
    const Reader peer = OpenCvReader(peerStream.url(), peerKeep);

    std::atomic<bool> done{false};
    std::vector<double> peerAges;
    std::exception_ptr peerFailure;
    std::thread peerThread([&] {
        try {
            for (int i = 0; i < kSettleFrames; ++i) {
                peer();
            }
            while (!done) {
                peerAges.push_back(peerStream.ageMs(peer().stamp));
            }
        } catch (...) {
            peerFailure = std::current_exception();
        }
    });
    std::vector<double> oursAges;
    std::vector<double> oursDecodedAges;
    try {
        for (int i = 0; i < kSettleFrames; ++i) {
            ours();
        }
        for (auto _ : state) {
            const Read read = ours();
            const double age = oursStream.ageMs(read.stamp);
            state.SetIterationTime(age / 1000);
            oursAges.push_back(age);
            // The first grab may take a frame from before the settling.
            if (const double decoded = oursStream.ageMs(read.stamp, read.decoded); decoded >= 0) {
                oursDecodedAges.push_back(decoded);
            }
        }
    } catch (...) {
        done = true;
        peerThread.join();
        throw;
    }
    done = true;
    peerThread.join();
    if (peerFailure) {
        std::rethrow_exception(peerFailure);
    }
    Record(kind + "/ours", oursAges);
    Record(kind + "/ours-decoded", oursDecodedAges);
    Record(kind + "/opencv", peerAges);
    state.counters["opencv_ms"] = peerAges.empty() ? 0 : Percentile(peerAges, 0.5);
}

// Benchmark's own errors end a run; ours (a stream that will not open) are
// thrown: report them the same way.
void Guarded(benchmark::State& state, const std::string& kind, FfmpegStream::Codec codec,
             FfmpegStream::Transport transport)
{
    try {
        FrameAge(state, kind, codec, transport);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    using Codec = zentrik::testing::FfmpegStream::Codec;

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    using Transport = zentrik::testing::FfmpegStream::Transport;
    struct Case {
        const char* kind;
        Codec codec;
        Transport transport;
    };
    const std::vector<Case> cases = {
        {"h264", Codec::H264, Transport::Http},
        {"mjpeg", Codec::Mjpeg, Transport::Http},
        {"h264-rtsp", Codec::H264, Transport::Rtsp},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.kind, Guarded, std::string(c.kind), c.codec, c.transport)
            ->UseManualTime()
            ->Iterations(kMeasuredFrames)
            ->Unit(benchmark::kMillisecond);
    }

    CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The cores this process may run on (taskset counts), not the machine's.
    cpu_set_t usable;
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    std::printf("\n%d cores to run on, of the machine's %u (by which OpenCV sizes its decoder)\n",
                cores, std::thread::hardware_concurrency());
    const auto rows = [](const std::string& kind, const std::string& label) {
        return std::vector<RatioRow>{
            {label + "median", gMedians[kind + "/ours"], gMedians[kind + "/opencv"]},
            {label + "95th percentile", gP95s[kind + "/ours"], gP95s[kind + "/opencv"]},
        };
    };
    std::vector<RatioRow> h264Rows = rows("h264", "HTTP MPEG-TS, ");
    const std::vector<RatioRow> rtspRows = rows("h264-rtsp", "RTSP, ");
    h264Rows.insert(h264Rows.end(), rtspRows.begin(), rtspRows.end());
    const bool h264Met = PrintRatioTable(
        stdout, "H.264: frame age at grab, the camera control against OpenCV's read()", "ms",
        "ours", "OpenCV read", h264Rows, 0.25, 1);
    const bool mjpegMet = PrintRatioTable(
        stdout, "MJPEG over HTTP: frame age at grab, the camera control against OpenCV's read()",
        "ms", "ours", "OpenCV read", rows("mjpeg", ""), 1.0, 1);
    // Where a difference comes from: the reader itself, or the hand-out.
    PrintRatioTable(stdout,
                    "MJPEG over HTTP: frame age once decoded (the control's capture thread, before "
                    "the hand-out) against OpenCV's read()",
                    "ms", "ours", "OpenCV read",
                    {{"median", gMedians["mjpeg/ours-decoded"], gMedians["mjpeg/opencv"]},
                     {"95th percentile", gP95s["mjpeg/ours-decoded"], gP95s["mjpeg/opencv"]}},
                    1.0, 1);
    if (!h264Met && cores < 4) {
        std::printf("(the H.264 goal holds for 4 cores or more)\n");
    }
    for (const std::string& error : reporter.errors()) {
        std::fprintf(stderr, "frame_age_bench: %s\n", error.c_str());
    }
    return reporter.errors().empty() && mjpegMet ? 0 : 1;
}
