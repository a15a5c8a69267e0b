// The OpenCV camera control against a plain cv::VideoCapture::read of the
// same source, in the same run.
//
//   file    an MJPG video of 640 x 480 frames, written here: one grab (size
//           query + copy: read, decode, scale to 160 x 120, BMP) against one
//           raw read (read and decode).
//   stream  the same kind of frames served as an MJPEG stream over HTTP on
//           loopback at 100 frames a second:
//           - copy: a grab when a new frame is already waiting, against a raw
//             read when one is waiting. The control decodes on its capture
//             thread, so the grab only scales and copies.
//           - latency: back-to-back grabs, each timed from the frame's arrival
//             at the capture thread (decoded) to the end of its copy, against
//             the same raw read: what reading the frame yourself would cost.
//
// Run: camera_bench [--benchmark_repetitions=5]
// The closing table gives microseconds and the ratios ours / raw read; then
// the peak resident memory (VmHWM) with the camera running.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/CollectingReporter.h"
#include "bench/RatioTable.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tests/platform/camera/MjpegServer.h"
#include "tracking/modImageProcess.h"

namespace zentrik::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 480;
constexpr int kFileFrames = 120;
constexpr int kStreamIntervalMs = 10;
// Long enough for the next stream frame to be waiting (decoded, for the
// control) before a timed grab or read.
constexpr auto kLetAFrameArrive = std::chrono::milliseconds(3 * kStreamIntervalMs);
constexpr int kStreamIterations = 200;
constexpr std::int32_t kPictureBytes = modImageProcess::kFrameBytes;

// A frame a camera might see: a gradient, noise and a disc that moves, so
// JPEG has detail to code and every frame differs.
cv::Mat SceneFrame(int index)
{
    cv::Mat frame(kSourceHeight, kSourceWidth, CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            frame.at<cv::Vec3b>(y, x) = {std::uint8_t(x * 255 / frame.cols),
                                         std::uint8_t(y * 255 / frame.rows), 90};
        }
    }
    cv::Mat noise(frame.size(), CV_8UC3);
    cv::randu(noise, 0, 40);
    frame += noise;
    cv::circle(frame, {80 + (index * 7) % 480, 240}, 60, {30, 30, 220}, cv::FILLED);
    return frame;
}

std::string WriteFile(const QTemporaryDir& dir)
{
    const std::string path = dir.filePath("scene.avi").toStdString();
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30, {kSourceWidth, kSourceHeight});
    if (!writer.isOpened()) {
        throw std::runtime_error("cannot write " + path);
    }
    for (int i = 0; i < kFileFrames; ++i) {
        writer.write(SceneFrame(i));
    }
    return path;
}

std::vector<std::uint8_t> SceneJpeg()
{
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", SceneFrame(0), jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
    return jpeg;
}

struct Sources {
    std::string file;
    std::string stream;
};
const Sources* gSources = nullptr;

std::unique_ptr<OpenCvCameraControl> OpenControl(const std::string& source)
{
    auto camera = std::make_unique<OpenCvCameraControl>(CameraSource::parse(source));
    if (camera->open() == 0) {
        throw std::runtime_error(camera->openFailure());
    }
    camera->pictureFormat(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, 24, 0);
    return camera;
}

cv::VideoCapture OpenRaw(const std::string& source)
{
    cv::VideoCapture capture(source, cv::CAP_FFMPEG);
    if (!capture.isOpened()) {
        throw std::runtime_error("raw capture cannot open " + source);
    }
    return capture;
}

// The program's grab: the size query, then the copy.
void GrabPicture(OpenCvCameraControl& camera, std::vector<std::uint8_t>& buffer)
{
    std::int32_t size = 0;
    camera.pictureCopy(0, 24, nullptr, size, "");
    size = std::int32_t(buffer.size());
    camera.pictureCopy(0, 24, buffer.data(), size, "");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

void ReadRaw(cv::VideoCapture& capture, cv::Mat& frame)
{
    if (!capture.read(frame)) {
        throw std::runtime_error("raw read failed");
    }
    benchmark::DoNotOptimize(frame.data);
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void FileOurs(benchmark::State& state)
{
    std::unique_ptr<OpenCvCameraControl> camera = OpenControl(gSources->file);
    std::vector<std::uint8_t> buffer(kPictureBytes);
    int taken = 0;
    for (auto _ : state) {
        if (taken == kFileFrames) {
            state.PauseTiming();
            camera->open();  // replays from the start
            taken = 0;
            state.ResumeTiming();
        }
        GrabPicture(*camera, buffer);
        ++taken;
    }
}

void FileRaw(benchmark::State& state)
{
    cv::VideoCapture capture = OpenRaw(gSources->file);
    cv::Mat frame;
    int taken = 0;
    for (auto _ : state) {
        if (taken == kFileFrames) {
            state.PauseTiming();
            capture = OpenRaw(gSources->file);
            taken = 0;
            state.ResumeTiming();
        }
        ReadRaw(capture, frame);
        ++taken;
    }
}

void StreamCopyOurs(benchmark::State& state)
{
    std::unique_ptr<OpenCvCameraControl> camera = OpenControl(gSources->stream);
    std::vector<std::uint8_t> buffer(kPictureBytes);
    GrabPicture(*camera, buffer);
    for (auto _ : state) {
        std::this_thread::sleep_for(kLetAFrameArrive);
        const auto start = Clock::now();
        GrabPicture(*camera, buffer);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
}

void StreamRaw(benchmark::State& state)
{
    cv::VideoCapture capture = OpenRaw(gSources->stream);
    cv::Mat frame;
    ReadRaw(capture, frame);
    for (auto _ : state) {
        std::this_thread::sleep_for(kLetAFrameArrive);
        const auto start = Clock::now();
        ReadRaw(capture, frame);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
}

void StreamLatencyOurs(benchmark::State& state)
{
    std::unique_ptr<OpenCvCameraControl> camera = OpenControl(gSources->stream);
    std::vector<std::uint8_t> buffer(kPictureBytes);
    GrabPicture(*camera, buffer);
    for (auto _ : state) {
        GrabPicture(*camera, buffer);
        state.SetIterationTime(Seconds(Clock::now() - camera->lastPictureArrival()));
    }
}

// Kilobytes from /proc/self/status, e.g. "VmHWM" (peak) or "VmRSS" (now).
long StatusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Benchmark's own errors end a run; ours (a source that will not open) are
// thrown: report them the same way.
template <void (*Body)(benchmark::State&)>
void Guarded(benchmark::State& state)
{
    try {
        Body(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The window's thread does the scaling; the machine's cores are shared.
    cv::setNumThreads(1);
    const long residentBeforeKb = StatusKilobytes("VmRSS");

    QTemporaryDir dir;
    zentrik::testing::MjpegServer::Options options;
    options.width = kSourceWidth;
    options.height = kSourceHeight;
    options.intervalMs = kStreamIntervalMs;
    options.jpeg = SceneJpeg();
    zentrik::testing::MjpegServer server(options);
    const Sources sources{WriteFile(dir), server.url().toStdString()};
    gSources = &sources;

    benchmark::RegisterBenchmark("file/ours_grab", Guarded<FileOurs>)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("file/raw_read", Guarded<FileRaw>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("stream/ours_grab_frame_waiting", Guarded<StreamCopyOurs>)
        ->UseManualTime()
        ->Iterations(kStreamIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("stream/raw_read_frame_waiting", Guarded<StreamRaw>)
        ->UseManualTime()
        ->Iterations(kStreamIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("stream/ours_arrival_to_hand_out", Guarded<StreamLatencyOurs>)
        ->UseManualTime()
        ->Iterations(kStreamIterations)
        ->Unit(benchmark::kMicrosecond);

    CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Samples streamRaw = reporter.figures("stream/raw_read_frame_waiting");
    const std::vector<RatioRow> rows = {
        {"file: grab vs read", reporter.figures("file/ours_grab"),
         reporter.figures("file/raw_read")},
        {"stream: grab vs read (frame waiting)", reporter.figures("stream/ours_grab_frame_waiting"),
         streamRaw},
        {"stream: arrival to hand-out vs read", reporter.figures("stream/ours_arrival_to_hand_out"),
         streamRaw},
    };
    PrintRatioTable(stdout,
                    "OpenCV camera control against a raw cv::VideoCapture::read, 640 x 480 MJPEG "
                    "to 160 x 120 BMP",
                    "us", "ours", "raw read", rows, 1.25, 1);
    std::printf(
        "Peak resident memory with the camera running (VmHWM): %.1f MB (%.1f MB before any source "
        "opened)\n",
        double(StatusKilobytes("VmHWM")) / 1024, double(residentBeforeKb) / 1024);
    for (const std::string& error : reporter.errors()) {
        std::fprintf(stderr, "camera_bench: %s\n", error.c_str());
    }
    return reporter.errors().empty() ? 0 : 1;
}
