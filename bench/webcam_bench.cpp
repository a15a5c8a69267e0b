// A V4L2 webcam read by the camera control's capture thread in the mode the
// control chooses, against the same capture thread on OpenCV's default open
// of the same device, one after the other in the same run:
//
//   age  how old a frame is when a grab takes it: the V4L2 buffer's timestamp
//        against the clock at hand-out, for grabs at random moments (50-150 ms
//        apart, as the cycle's own timing falls against the camera's frames).
//        Goal: at most one frame period of the chosen mode.
//   cpu  the capture's processor time per second of running: the capture
//        thread's and the grabbing thread's (where a camera's MJPEG frame is
//        decoded when taken). Goal: at most half the default open's, and for
//        an MJPEG camera, whose frames OpenCV decodes whole as they come, at
//        most 0.35 of it.
//
// Where the device offers them, the same two sizes and rates are measured
// again in YUYV, the format most webcams deliver, where the capture thread
// converts every frame.
//
// Under emulation (the test machine without KVM) a frame costs the thread
// about 0.75 ms before any pixel is touched (the dequeue and queue system
// calls, emulated; OpenCV's grab() alone), many times what it costs on
// hardware: there the frame rate, more than the frame size, sets the
// processor time, and the cost per frame printed first tells more.
//
// Runs against any webcam; the device tests' camera is vivid in the test
// machine: scripts/vm --vivid build/bench/webcam_bench. A 720p MJPEG webcam
// is v4l2loopback there, fed by ffmpeg (see the README's benchmarks). vivid stamps a
// buffer with the end of its frame period, a period after it drew it, where
// webcams (UVC) stamp the start; on vivid the bench sets the start.
//
// Usage: webcam_bench [--device /dev/videoN] [--seconds N] [--repetitions N]

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <linux/videodev2.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "bench/RatioTable.h"
#include "platform/camera/CaptureThread.h"
#include "platform/camera/SourceOpener.h"
#include "platform/camera/shared/TryOpen.h"
#include "platform/camera/v4l2/V4l2Device.h"
#include "platform/camera/v4l2/V4l2Opener.h"
#include "platform/camera/v4l2/V4l2Reader.h"
#include "platform/camera/view/LiveFeed.h"

namespace zentrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using opencv::CaptureMode;
using opencv::OpenedCamera;

// vivid's "Timestamp Source" control: 0 end of frame, 1 start of exposure.
constexpr std::uint32_t kVividTimestampSource = 0x00f0f018;

struct Options {
    std::string device = "/dev/video0";
    int seconds = 4;
    int repetitions = 3;
};

struct Figures {
    CaptureMode captureMode;
    std::string mode;
    double periodMs = 0;
    double deliveredFps = 0;
    Samples ageMs;         // mean age at hand-out, one per repetition
    Samples cpuPerSecond;  // capture thread, ms per s, one per repetition
};

double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::chrono::nanoseconds ThisThreadCpu()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// How the capture thread reads the camera: as the camera control does, or as
// a program that opens it with OpenCV alone, every frame converted as it comes.
enum class Reading { Ours, OpenCvDefault };

opencv::OpenedLive ReadAs(OpenedCamera opened, Reading reading)
{
    if (reading == Reading::Ours) {
        return opencv::ReadLive(std::move(opened));
    }
    // No mode: the capture thread takes the frames as OpenCV converted them.
    return {std::make_unique<opencv::V4l2Reader>(std::move(opened.capture),
                                                 std::chrono::milliseconds(2000), false),
            opened.source,
            {},
            {},
            std::nullopt,
            {}};
}

Figures Measure(OpenedCamera opened, const Options& options, Reading reading = Reading::Ours)
{
    Figures figures;
    if (!opened.failure.empty()) {
        throw std::runtime_error(opened.failure);
    }
    if (!opened.mode) {
        throw std::runtime_error(opened.source.describe() + " does not tell its mode");
    }
    figures.captureMode = *opened.mode;
    figures.mode = opened.mode->describe();
    figures.periodMs = 1000 / opened.mode->fps();

    LiveFeed feed;
    opencv::OpenedLive read = ReadAs(std::move(opened), reading);
    opencv::Reopen reopen = opencv::ReopenCamera(read, {});
    opencv::CaptureThread live(std::move(read), std::move(reopen), {}, feed, {160, 120});
    // Warm up, then back-to-back grabs: each waits for the next frame.
    for (int i = 0; i < 10; ++i) {
        live.next();
    }
    constexpr int kBurst = 30;
    const auto burstStart = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
        live.next();
    }
    figures.deliveredFps =
        kBurst / std::chrono::duration<double>(Clock::now() - burstStart).count();

    std::mt19937 random(11);
    std::uniform_int_distribution<int> pauseMs(50, 150);
    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        const auto start = Clock::now();
        const auto cpuStart = live.captureCpuTime() + ThisThreadCpu();
        double ageSum = 0;
        int grabs = 0;
        while (Clock::now() - start < std::chrono::seconds(options.seconds)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
            const opencv::FrameProducer::Frame frame = live.next();
            ageSum += Ms(Clock::now() - frame.captured);
            ++grabs;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.ageMs.values.push_back(ageSum / grabs);
        figures.cpuPerSecond.values.push_back(
            Ms(live.captureCpuTime() + ThisThreadCpu() - cpuStart) / seconds);
    }
    return figures;
}

// What a program gets that opens the camera with OpenCV alone.
OpenedCamera OpenDefault(const std::string& device)
{
    OpenedCamera opened{{}, {CameraSource::Kind::Camera, device}, {}};
    if (!opencv::TryOpen(opened.capture, device, cv::CAP_V4L2)) {
        throw std::runtime_error("OpenCV cannot open " + device);
    }
    int error = 0;
    opened.mode = opencv::V4l2Device::open(device, error).currentMode();
    return opened;
}

// Whether the device offers `pixelFormat` at the size and rate of `mode`.
bool Offers(const std::string& device, std::uint32_t pixelFormat, const CaptureMode& mode)
{
    int error = 0;
    CaptureMode wanted = mode;
    wanted.pixelFormat = pixelFormat;
    const std::vector<CaptureMode> offered = opencv::V4l2Device::open(device, error).modes();
    return std::find(offered.begin(), offered.end(), wanted) != offered.end();
}

void StampStartOfFrameOnVivid(const std::string& device)
{
    int error = 0;
    opencv::V4l2Device handle = opencv::V4l2Device::open(device, error);
    const auto caps = handle.capabilities();
    if (caps && caps->driver == "vivid" && !handle.setValue(kVividTimestampSource, 1, error)) {
        throw std::runtime_error("cannot make vivid stamp the start of frames: " +
                                 std::string(std::strerror(error)));
    }
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--device") {
            options.device = argv[i + 1];
        } else if (name == "--seconds") {
            options.seconds = std::stoi(argv[i + 1]);
        } else if (name == "--repetitions") {
            options.repetitions = std::stoi(argv[i + 1]);
        } else {
            throw std::runtime_error("unknown option " + name +
                                     "; usage: webcam_bench [--device /dev/videoN] [--seconds N] "
                                     "[--repetitions N]");
        }
    }
    return options;
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    QCoreApplication app(argc, argv);
    // All of a frame's work on the capture thread, where its clock sees it;
    // OpenCV would otherwise spread a conversion over its own threads.
    cv::setNumThreads(1);
    try {
        const Options options = Parse(argc, argv);
        StampStartOfFrameOnVivid(options.device);

        // Each capture is made in the call that uses it: OpenCV's handle has
        // no move, and a copy left behind would keep the device streaming.
        const Figures ours = Measure(zentrik::opencv::OpenCamera(options.device, {}), options);
        const Figures peer = Measure(OpenDefault(options.device), options, Reading::OpenCvDefault);
        std::vector<const Figures*> measured{&ours, &peer};
        std::vector<RatioRow> cpu{{ours.mode, ours.cpuPerSecond, peer.cpuPerSecond}};
        std::vector<RatioRow> agePerPeriod{{ours.mode, ours.ageMs, Samples{{ours.periodMs}}}};
        std::vector<RatioRow> ageAgainstPeer{{ours.mode, ours.ageMs, peer.ageMs}};

        // The same sizes and rates in YUYV, as most webcams deliver them:
        // then the capture thread converts each frame, not only copies it.
        // A device fed MJPEG (the loopback) has no YUYV to measure.
        std::optional<Figures> oursYuyv;
        std::optional<Figures> peerYuyv;
        if (Offers(options.device, V4L2_PIX_FMT_YUYV, ours.captureMode) &&
            Offers(options.device, V4L2_PIX_FMT_YUYV, peer.captureMode)) {
            const auto inYuyv = [&](CaptureMode mode) {
                mode.pixelFormat = V4L2_PIX_FMT_YUYV;
                return zentrik::opencv::OpenCamera(options.device, {160, 120, mode, std::nullopt});
            };
            oursYuyv = Measure(inYuyv(ours.captureMode), options);
            peerYuyv = Measure(inYuyv(peer.captureMode), options);
            measured.insert(measured.end(), {&*oursYuyv, &*peerYuyv});
            cpu.push_back({"the same in YUYV", oursYuyv->cpuPerSecond, peerYuyv->cpuPerSecond});
            agePerPeriod.push_back(
                {"the same in YUYV", oursYuyv->ageMs, Samples{{oursYuyv->periodMs}}});
            ageAgainstPeer.push_back({"the same in YUYV", oursYuyv->ageMs, peerYuyv->ageMs});
        }

        // What a frame costs, apart from how many come.
        for (const Figures* f : measured) {
            std::printf("%-26s %5.1f frames a second delivered, %.2f ms of processor time each\n",
                        f->mode.c_str(), f->deliveredFps,
                        f->cpuPerSecond.median() / f->deliveredFps);
        }
        // OpenCV decodes an MJPEG camera's every frame whole; the control
        // only the ones it takes, scaled.
        const bool mjpeg = zentrik::opencv::KeptCompressed(ours.captureMode.pixelFormat);
        PrintRatioTable(stdout,
                        "The capture's processor time per second: the chosen mode against "
                        "OpenCV's default open (" +
                            peer.mode + ")",
                        "ms/s", "chosen", "default", cpu, mjpeg ? 0.35 : 0.5, 2);
        PrintRatioTable(stdout,
                        "Mean frame age at hand-out against one frame period of the chosen mode",
                        "ms", "age", "period", agePerPeriod, 1.0, 2);
        PrintRatioTable(stdout,
                        "Mean frame age at hand-out: the chosen mode against the default open",
                        "ms", "chosen", "default", ageAgainstPeer, 1.0, 2);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "webcam_bench: %s\n", error.what());
        return 2;
    }
}
