// Jump to decision: a red box that jumps from one side of a camera's
// picture to the other every 2 s, 640 x 480 at 30 frames a second, and the
// time from the first frame on the new side going to the encoder to the
// first decision on the new side:
//   ours    zentrik-track --no-controller: its JSON line's direction
//   ffmpeg  FFmpeg's command line with its low-delay flags, decoding to raw
//           160 x 120 frames on a pipe, the side read from each
//   opencv  cv::VideoCapture::read(), the side read from each frame
// Each reads a stream of its own of the same kind, all at the same time:
//   mjpeg          MJPEG in a multipart HTTP response, ffmpeg -listen 1
//   h264           H.264 (x264, zerolatency) in MPEG-TS over HTTP, the same
//   h264-rtsp      the same H.264 over RTSP, ffmpeg pushing into the tests'
//                  RTSP relay (RTSP::Server)
//   h264-rtsp-gst  H.264 from GStreamer's x264enc (zerolatency) served by
//                  GStreamer's RTSP server, as a camera's own server sends it
// Goals: H.264 over RTSP at most MJPEG's time + 10 ms, H.264 in MPEG-TS at
// most one frame interval more than MJPEG's; beside them, ours against the
// two peers.
//
// Run: jump_bench [JUMPS] (8 unless given) [CASE...] (all unless given).

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioTable.h"
#include "tests/platform/camera/FfmpegStream.h"

namespace zentrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FfmpegStream;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kIntervalMs = 33;
constexpr int kFramesPerSide = 60;  // 2 s
constexpr int kSmallWidth = 160;
constexpr int kSmallHeight = 120;
constexpr int kSafetyMs = 30000;
// The box's colour (RGB 200, 40, 40) and the tolerance every side uses.
const cv::Scalar kBoxBgr(40, 40, 200);
constexpr int kTolerance = 40;

enum class Side { Left, Right };

struct Event {
    Clock::time_point at;
    Side side;
};

// Events from one thread, read by another once it has ended.
class EventLog {
public:
    void add(Side side)
    {
        std::lock_guard lock(mutex_);
        events_.push_back({Clock::now(), side});
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    mutable std::mutex mutex_;  // guards events_
    std::vector<Event> events_;
};

Side SideOfFrame(std::int64_t number)
{
    return (number / kFramesPerSide) % 2 == 0 ? Side::Left : Side::Right;
}

// A stream of the jumping box; `jumps` has the time each first frame on a
// new side went to the encoder.
class JumpingStream {
public:
    JumpingStream(FfmpegStream::Codec codec, FfmpegStream::Transport transport)
        : background_(kHeight, kWidth, CV_8UC3, cv::Scalar(120, 120, 120))
    {
        cv::Mat grain(background_.size(), CV_8UC3);
        cv::randu(grain, 0, 24);
        background_ += grain;
        FfmpegStream::Options options;
        options.codec = codec;
        options.transport = transport;
        options.width = kWidth;
        options.height = kHeight;
        options.intervalMs = kIntervalMs;
        options.paint = [this](std::int64_t number, std::vector<std::uint8_t>& bgr) {
            cv::Mat frame(kHeight, kWidth, CV_8UC3, bgr.data());
            background_.copyTo(frame);
            const int x = SideOfFrame(number) == Side::Left ? 60 : kWidth - 220;
            cv::rectangle(frame, cv::Rect(x, 140, 160, 200), kBoxBgr, cv::FILLED);
        };
        options.sent = [this](std::int64_t number) {
            if (number > 0 && SideOfFrame(number) != SideOfFrame(number - 1)) {
                jumps.add(SideOfFrame(number));
            }
        };
        stream_ = std::make_unique<FfmpegStream>(std::move(options));
    }

    std::string url() const { return stream_->url().toStdString(); }

    EventLog jumps;

private:
    cv::Mat background_;
    std::unique_ptr<FfmpegStream> stream_;  // last: its thread uses the two above
};

// The side the box is on in a BGR picture, as the peers decide it: the
// centre of the pixels within the tolerance of its colour.
std::optional<Side> SideInPicture(const cv::Mat& bgr)
{
    cv::Mat small;
    cv::resize(bgr, small, {kSmallWidth, kSmallHeight}, 0, 0, cv::INTER_NEAREST);
    cv::Mat near;
    cv::inRange(small, kBoxBgr - cv::Scalar::all(kTolerance), kBoxBgr + cv::Scalar::all(kTolerance),
                near);
    const cv::Moments moments = cv::moments(near, true);
    if (moments.m00 < 50) {
        return std::nullopt;
    }
    return moments.m10 / moments.m00 < kSmallWidth / 2.0 ? Side::Left : Side::Right;
}

// A program whose stdout is read on the calling thread, without an event loop.
class Child {
public:
    Child(const QString& program, const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        if (!process_.waitForStarted(kSafetyMs)) {
            throw std::runtime_error("cannot start " + program.toStdString());
        }
    }
    ~Child()
    {
        process_.kill();
        process_.waitForFinished(kSafetyMs);
    }
    // Waits up to 100 ms for more output; false once the program has ended.
    // (What is buffered already may be part of a frame or line only.)
    bool waitForOutput()
    {
        return process_.waitForReadyRead(100) || process_.state() == QProcess::Running;
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

using Decider =
    std::function<void(const std::string& url, EventLog& decisions, const std::atomic<bool>& done)>;

void OursDecides(const std::string& url, EventLog& decisions, const std::atomic<bool>& done)
{
    Child track(ZENTRIK_TRACK_EXECUTABLE,
                {"--camera", QString::fromStdString(url), "--no-controller", "--target",
                 "200,40,40", "--tolerance", QString::number(kTolerance)});
    while (!done && track.waitForOutput()) {
        while (track.process().canReadLine()) {
            const QJsonObject cycle = QJsonDocument::fromJson(track.process().readLine()).object();
            const int direction = cycle["direction"].toInt(0);
            if (direction > 1 || direction < -1) {
                decisions.add(direction > 0 ? Side::Right : Side::Left);
            }
        }
    }
    if (!done) {
        throw std::runtime_error("zentrik-track ended before the case did, exit status " +
                                 std::to_string(track.process().exitCode()));
    }
}

void FfmpegDecides(const std::string& url, EventLog& decisions, const std::atomic<bool>& done)
{
    QStringList arguments{"-hide_banner", "-nostdin", "-loglevel",        "error",
                          "-fflags",      "nobuffer", "-flags",           "low_delay",
                          "-probesize",   "32",       "-analyzeduration", "0"};
    if (url.rfind("rtsp:", 0) == 0) {
        arguments << "-rtsp_transport"
                  << "tcp";
    }
    arguments << "-i" << QString::fromStdString(url) << "-an"
              << "-vf"
              // Numbered frames: the streams' own times may repeat, which
              // the raw muxer refuses.
              << QString("scale=%1:%2,setpts=N").arg(kSmallWidth).arg(kSmallHeight) << "-pix_fmt"
              << "bgr24"
              << "-f"
              << "rawvideo"
              << "-fps_mode"
              << "passthrough"
              << "-flush_packets"
              << "1"
              << "pipe:1";
    Child ffmpeg("ffmpeg", arguments);
    const qint64 frameBytes = qint64(kSmallWidth) * kSmallHeight * 3;
    cv::Mat frame(kSmallHeight, kSmallWidth, CV_8UC3);
    while (!done && ffmpeg.waitForOutput()) {
        while (ffmpeg.process().bytesAvailable() >= frameBytes) {
            ffmpeg.process().read(reinterpret_cast<char*>(frame.data), frameBytes);
            if (const auto side = SideInPicture(frame)) {
                decisions.add(*side);
            }
        }
    }
    if (!done) {
        throw std::runtime_error("ffmpeg ended before the case did, exit status " +
                                 std::to_string(ffmpeg.process().exitCode()));
    }
}

void OpenCvDecides(const std::string& url, EventLog& decisions, const std::atomic<bool>& done)
{
    cv::VideoCapture capture(url, cv::CAP_FFMPEG);
    if (!capture.isOpened()) {
        throw std::runtime_error("OpenCV cannot open " + url);
    }
    cv::Mat frame;
    while (!done && capture.read(frame)) {
        if (const auto side = SideInPicture(frame)) {
            decisions.add(*side);
        }
    }
    if (!done) {
        throw std::runtime_error("OpenCV's read failed before the case ended");
    }
}

// Each jump's time to the first decision on its side, in ms; only jumps
// that came once the reader was deciding, and each within its 2 s.
std::vector<double> JumpTimes(const std::vector<Event>& jumps, const std::vector<Event>& decisions)
{
    std::vector<double> times;
    if (decisions.empty()) {
        return times;
    }
    for (std::size_t j = 0; j < jumps.size(); ++j) {
        if (jumps[j].at < decisions.front().at) {
            continue;
        }
        const auto until = j + 1 < jumps.size() ? jumps[j + 1].at : Clock::time_point::max();
        for (const Event& decision : decisions) {
            if (decision.at >= jumps[j].at && decision.at < until &&
                decision.side == jumps[j].side) {
                times.push_back(
                    std::chrono::duration<double, std::milli>(decision.at - jumps[j].at).count());
                break;
            }
        }
    }
    return times;
}

struct Reader {
    const char* name;
    Decider decide;
};

const std::vector<Reader> kReaders = {
    {"ours", OursDecides}, {"ffmpeg", FfmpegDecides}, {"opencv", OpenCvDecides}};

// One case: every reader on its own stream at once, until `jumps` jumps
// have come after all of them were deciding. Each jump's time, by reader.
std::map<std::string, Samples> RunCase(FfmpegStream::Codec codec, FfmpegStream::Transport transport,
                                       int jumps)
{
    std::vector<std::unique_ptr<JumpingStream>> streams;
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
        streams.push_back(std::make_unique<JumpingStream>(codec, transport));
    }
    std::vector<EventLog> decisions(kReaders.size());
    std::vector<std::string> failures(kReaders.size());
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                kReaders[i].decide(streams[i]->url(), decisions[i], done);
            } catch (const std::exception& error) {
                failures[i] = error.what();
            }
        });
    }
    const auto deciding = [&] {
        return std::all_of(decisions.begin(), decisions.end(),
                           [](const EventLog& log) { return log.size() > 0; });
    };
    const auto start = Clock::now();
    while (!deciding() && Clock::now() - start < std::chrono::milliseconds(kSafetyMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::size_t> jumpsBefore;
    for (const auto& stream : streams) {
        jumpsBefore.push_back(stream->jumps.size());
    }
    // Every stream's jumps come at its own frames' pace: wait for the slowest.
    const auto enoughJumps = [&] {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i]->jumps.size() < jumpsBefore[i] + std::size_t(jumps) + 1) {
                return false;
            }
        }
        return true;
    };
    while (!enoughJumps() &&
           Clock::now() - start < std::chrono::seconds(jumps * 3 + kSafetyMs / 1000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::map<std::string, Samples> times;
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
        if (!failures[i].empty()) {
            std::fprintf(stderr, "jump_bench: %s: %s\n", kReaders[i].name, failures[i].c_str());
        }
        times[kReaders[i].name].values =
            JumpTimes(streams[i]->jumps.events(), decisions[i].events());
    }
    return times;
}

}  // namespace
}  // namespace zentrik::bench

int main(int argc, char** argv)
{
    using namespace zentrik::bench;
    using Codec = FfmpegStream::Codec;
    using Transport = FfmpegStream::Transport;
    QCoreApplication app(argc, argv);

    struct Case {
        std::string name;
        Codec codec;
        Transport transport;
    };
    const std::vector<Case> cases = {
        {"mjpeg", Codec::Mjpeg, Transport::Http},
        {"h264", Codec::H264, Transport::Http},
        {"h264-rtsp", Codec::H264, Transport::Rtsp},
        {"h264-rtsp-gst", Codec::H264, Transport::GstreamerRtsp},
    };
    int jumps = 8;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (std::all_of(argument.begin(), argument.end(), ::isdigit)) {
            jumps = std::max(1, std::stoi(argument));
        } else {
            chosen.push_back(argument);
        }
    }

    std::map<std::string, std::map<std::string, Samples>> results;
    for (const Case& c : cases) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) {
            continue;
        }
        try {
            results[c.name] = RunCase(c.codec, c.transport, jumps);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "jump_bench: %s: %s\n", c.name.c_str(), error.what());
            return 1;
        }
        const auto& times = results[c.name];
        std::printf(
            "%-14s jump to decision, median ms (of %zu jumps): ours %s, ffmpeg %s, "
            "opencv %s\n",
            c.name.c_str(), times.at("ours").values.size(),
            FormatSamples(times.at("ours"), 1).c_str(),
            FormatSamples(times.at("ffmpeg"), 1).c_str(),
            FormatSamples(times.at("opencv"), 1).c_str());
        std::fflush(stdout);
    }

    // A jump's median time, as one sample of the tables.
    const auto median = [&](const std::string& kind, const std::string& reader) {
        Samples one;
        if (const auto found = results.find(kind);
            found != results.end() && !found->second.at(reader).empty()) {
            one.values.push_back(found->second.at(reader).median());
        }
        return one;
    };
    std::vector<RatioRow> ffmpegRows;
    std::vector<RatioRow> openCvRows;
    for (const auto& [kind, times] : results) {
        ffmpegRows.push_back({kind, median(kind, "ours"), median(kind, "ffmpeg")});
        openCvRows.push_back({kind, median(kind, "ours"), median(kind, "opencv")});
    }
    PrintRatioTable(stdout, "Jump to decision: ours against FFmpeg's command line (low delay)",
                    "ms", "ours", "ffmpeg", ffmpegRows, 1.0, 1);
    PrintRatioTable(stdout, "Jump to decision: ours against OpenCV's read()", "ms", "ours",
                    "opencv", openCvRows, 1.0, 1);

    // The H.264 goals, against MJPEG's time in the same run.
    bool met = true;
    const Samples mjpeg = median("mjpeg", "ours");
    std::printf("\nJump to decision against MJPEG's (ours), ms\n");
    for (const auto& [kind, allowance] : std::vector<std::pair<std::string, double>>{
             {"h264", kIntervalMs}, {"h264-rtsp", 10}, {"h264-rtsp-gst", 10}}) {
        const Samples h264 = median(kind, "ours");
        if (mjpeg.empty() || h264.empty()) {
            continue;
        }
        const double over = h264.median() - mjpeg.median();
        const bool caseMet = over <= allowance;
        met = met && caseMet;
        std::printf("%-14s %.1f against %.1f: %+.1f ms, goal at most %+.0f ms: %s\n", kind.c_str(),
                    h264.median(), mjpeg.median(), over, allowance, caseMet ? "met" : "NOT met");
    }
    return met ? 0 : 1;
}
