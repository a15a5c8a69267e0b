// zentrik-track: the tracker without a window. The same cycle as the window
// runs, over the same camera and socket controls; each cycle is reported as a
// line of JSON on stdout.

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>

#include "camera/modLogitech.h"
#include "headless/HeadlessWindow.h"
#include "headless/NoController.h"
#include "headless/TrackOptions.h"
#include "headless/WebView.h"
#include "platform/ControlError.h"
#include "platform/SocketControl.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "platform/qt/EventPump.h"
#include "platform/qt/QtSocketControl.h"
#include "platform/qt/StopSignals.h"
#include "recording/CycleJson.h"
#include "recording/RunRecorder.h"
#include "recording/RunSettings.h"
#include "tracking/CycleErrors.h"
#include "tracking/NumberText.h"
#include "tracking/modImageProcess.h"
#include "zentrik/BuildInfo.h"

using namespace zentrik;
using namespace zentrik::headless;
using namespace zentrik::recording;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
// As long as the camera control's grab waits for a fresh frame.
constexpr auto kNoPictureCycle = std::chrono::seconds(2);

// The program's exit status once the run has to end; nullopt while it goes on.
using RunEnd = std::optional<int>;

// Takes each cycle's record once the cycle is over; may take its frame
// (record.summary.frame) too.
using CycleReport = std::function<void(CycleRecord&)>;

int Fail(const std::string& message)
{
    std::cerr << "zentrik-track: " << message << std::endl;
    return 1;
}

// How the run is set up, for its recording.
RunSettings SettingsOf(const TrackOptions& options, const OpenCvCameraControl& camera)
{
    RunSettings settings;
    settings.program = "zentrik-track";
    settings.version = build::kVersion;
    settings.started = LocalTimeNow();
    settings.source = camera.source().describe();
    const auto number = [](const std::string& text) { return ParseWholeNumber(text).value_or(0); };
    settings.target =
        modImageProcess::ScanTarget{number(options.target[0]), number(options.target[1]),
                                    number(options.target[2]), number(options.tolerance)};
    settings.exposure = options.exposure;
    settings.gain = options.gain;
    settings.intervalMs = options.intervalMs;
    return settings;
}

// The window's start-up, with the host given instead of asked for, and the
// wait for the link to come up.
RunEnd StartUp(HeadlessWindow& window, OpenCvCameraControl& camera, SocketControl& winsock,
               const TrackOptions& options)
{
    try {
        if (!modLogitech::StartCamera(camera)) {
            return Fail(camera.openFailure() + "; name another source with --camera SOURCE");
        }
        if (!options.noController) {
            modImageProcess::ConnectToRobot(
                winsock, [&](auto&&...) { return options.host; }, options.port);
        }
        modLogitech::ApplyExposureAndGain(camera, options.exposure, options.gain);
    } catch (const std::exception& error) {
        return Fail(std::string("start-up: ") + error.what());
    }
    if (options.noController) {
        return std::nullopt;
    }
    PumpEventsUntil(
        [&] {
            return window.connected() || !window.linkFailure().empty() || window.stopRequested();
        },
        std::chrono::steady_clock::now() + kConnectTimeout);
    if (window.stopRequested()) {
        return 0;
    }
    if (!window.connected()) {
        const std::string cause = window.linkFailure().empty()
                                      ? "no answer from the controller at " +
                                            EndpointText(options.host, options.port) +
                                            " within 10 s"
                                      : window.linkFailure();
        return Fail(cause + "; start the controller or name another with --controller HOST[:PORT]");
    }
    return std::nullopt;
}

// A replay with a recording's cycles.jsonl: cycle `number`, which grabs
// frame `number`, scans with what that frame's recorded cycle read.
void FeedRecordedTarget(HeadlessWindow& window, const RecordedTargets& recorded, long long number)
{
    if (number < 1 || std::size_t(number) > recorded.perFrame.size()) {
        return;
    }
    const modImageProcess::ScanTarget& read = recorded.perFrame[std::size_t(number - 1)];
    if (recorded.feedTarget) {
        window.setFieldText(TargetField::RED, DecimalText(read.red));
        window.setFieldText(TargetField::GREEN, DecimalText(read.green));
        window.setFieldText(TargetField::BLUE, DecimalText(read.blue));
    }
    if (recorded.feedTolerance) {
        window.setFieldText(TargetField::BUF, DecimalText(read.tolerance));
    }
}

// Runs cycle `number` into `record`: what it left in the window. Throws what
// ends the cycle; a cycle that ended after its command went out is in
// `record` even so, its summary's linkFailure the cause.
void RunCycle(HeadlessWindow& window, const TrackOptions& options, serve::WebServer* view,
              long long number, CycleRecord& record)
{
    FeedRecordedTarget(window, options.recordedTargets, number);
    // After the recording's target: what the view asks for wins, as the
    // operator's edit in a window does.
    if (view) {
        ApplyViewSettings(*view, window);
    }
    record.cycle = number;
    window.noteCycleStart();
    std::exception_ptr ended;
    try {
        modImageProcess::ProcessFrame(window, record.summary);
    } catch (...) {
        if (!record.summary.linkFailure) {
            throw;
        }
        ended = std::current_exception();
    }
    record.text = window.directionText();
    if (auto sent = window.takeCommand()) {
        record.command = std::move(sent->command);
        record.sent = sent->taken && !options.noController;
    }
    if (auto arrivals = window.takeArrivals()) {
        record.reply = std::move(arrivals->bytes);
        record.replyDropped = arrivals->dropped;
    }
    record.target = TargetFieldsOf(window);
    if (ended) {
        std::rethrow_exception(ended);
    }
}

// A recording's grab fails for good: at its end, which is where the run ends
// (and that cycle is no cycle to report), or on a frame that cannot be read,
// which is an error; so is an end before the last frame the recording's
// cycles.jsonl lists. A live source's failures pass.
RunEnd RecordingEnd(const CycleRecord& record, bool recorded, const FrameList& frames)
{
    if (!recorded || !record.summary.grabFailure) {
        return std::nullopt;
    }
    const modImageProcess::GrabFailure& failure = *record.summary.grabFailure;
    if (!failure.sourceEnded) {
        return Fail(failure.cause);
    }
    // Each cycle of a replay grabs the next frame, or the run ends there.
    if (record.cycle >= 1 && std::size_t(record.cycle) <= frames.count) {
        return Fail(MissingFrameText(frames, std::size_t(record.cycle), failure.cause));
    }
    return 0;
}

// Between two cycles: handles what came in, then waits out the interval.
// Returns false when a stop was requested meanwhile.
bool PauseAfter(const CycleRecord& record, HeadlessWindow& window, const TrackOptions& options)
{
    // What came in during the cycle (a stop signal, a hang-up) is handled
    // even when there is no pause: a cycle that holds course handles no
    // event of its own.
    QCoreApplication::processEvents();
    // Cycles without a picture come at least as far apart as a grab may
    // wait for one: a source that fails at once (a lost stream, between its
    // reconnects) is not asked thousands of times a second. The whole wait
    // follows every such cycle, whatever its own grab took: a loss said
    // while a grab waited, or just after its wait ran out, leaves the source
    // failing at once, and the next cycle would come straight after.
    using Seconds = std::chrono::duration<double>;
    Seconds pause = std::chrono::milliseconds(options.intervalMs);
    if (record.summary.grabFailure) {
        pause = std::max(pause, Seconds(kNoPictureCycle));
    }
    PumpEventsUntil([&] { return window.stopRequested(); },
                    std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause));
    return !window.stopRequested();
}

// The cycles, until they run out, a stop is requested or something ends the
// run; `report` takes each cycle's record as soon as the cycle is over.
int RunCycles(HeadlessWindow& window, const TrackOptions& options, serve::WebServer* view,
              bool recorded, const CycleReport& report)
{
    for (long long number = 1;; ++number) {
        // A controller that hung up between cycles: say so, rather than let
        // the next send fail for want of a link.
        if (!window.linkFailure().empty()) {
            return Fail(window.linkFailure());
        }
        CycleRecord record;
        try {
            RunCycle(window, options, view, number, record);
        } catch (const CycleAborted& stop) {
            report(record);  // the stop came while its command awaited a reply
            std::cerr << "zentrik-track: " << stop.what() << std::endl;
            return 0;
        } catch (const std::exception& error) {
            // A cycle that got as far as its command is reported first,
            // however its send or wait ended.
            if (record.summary.linkFailure) {
                report(record);
            }
            return Fail(error.what());
        }
        if (const RunEnd end = RecordingEnd(record, recorded, options.recordedTargets.frames)) {
            return *end;
        }
        report(record);
        if (window.stopRequested() || (options.cycles && number == *options.cycles)) {
            return 0;
        }
        if (!PauseAfter(record, window, options)) {
            return 0;
        }
    }
}

// The web view draws its frames' counts with Qt's fonts, which need a GUI
// application; it never shows a window, so it needs no display either.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool drawing)
{
    if (!drawing) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Off a desktop session Qt says at start that XDG_RUNTIME_DIR is not
    // set; nothing here uses that folder, so the line would only mislead.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (!message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) {
                std::cerr << message.toStdString() << std::endl;
            }
        });
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return app;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName("zentrik-track");
    QCoreApplication::setApplicationVersion(build::kVersion);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ParsedTrackOptions parsed = ParseTrackOptions(arguments);
    if (parsed.outcome == ParsedTrackOptions::Outcome::PrintAndExit) {
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == ParsedTrackOptions::Outcome::Error) {
        std::cerr << "zentrik-track: " << parsed.text << std::endl;
        return 2;
    }
    const auto app = MakeApplication(argc, argv, parsed.options.serve.has_value());
    if (parsed.options.listCameras) {
        return PrintCameraList();
    }
    TrackOptions options = parsed.options;
    if (options.record) {
        options.record = ArgumentBytes(argc, argv, *options.record);
    }

    const CameraSource source = CameraSource::parse(options.camera);
    OpenCvCameraControl camera(source);
    QtSocketControl winsock;
    NoController noController;
    SocketControl& link =
        options.noController ? static_cast<SocketControl&>(noController) : winsock;
    const bool recorded = !source.isLive();
    HeadlessWindow window(camera, link, recorded, !options.noController);
    window.setFieldText(TargetField::RED, options.target[0]);
    window.setFieldText(TargetField::GREEN, options.target[1]);
    window.setFieldText(TargetField::BLUE, options.target[2]);
    window.setFieldText(TargetField::BUF, options.tolerance);
    OnStopSignal([&window] { window.requestStop(); });

    // Claimed before the camera opens or a command is sent: a run without
    // the recording asked for is no run. Written off this thread; what is
    // queued at the end, however the run ends, reaches the disk unless the
    // disk takes longer than the recorder waits.
    std::unique_ptr<RunRecorder> recorder;
    if (options.record) {
        RunRecorder::Options recording;
        recording.notice = [](const std::string& line) {
            std::cerr << "zentrik-track: " << line << std::endl;
        };
        RunRecorder::Claim claim = RunRecorder::claim(*options.record, recording);
        if (!claim.recorder) {
            std::cerr << "zentrik-track: " << claim.line() << std::endl;
            return claim.diskSilent ? 1 : 2;
        }
        recorder = std::move(claim.recorder);
    }
    // After the recorder's fork, before the camera: the address to open
    // comes first, and one that cannot be had ends the run before it moves
    // the robot.
    std::unique_ptr<serve::WebServer> view;
    if (options.serve) {
        std::string problem;
        view = StartWebView(options, problem);
        if (!view) {
            return Fail(problem);
        }
    }
    if (const RunEnd end = StartUp(window, camera, link, options)) {
        return *end;
    }
    if (recorder) {
        recorder->begin(SettingsOf(options, camera));
    }
    // Where each cycle's record goes once the cycle is over.
    const CycleReport report = [&recorder, &view, &window](CycleRecord& record) {
        const std::string line = CycleJson(record);
        std::cout << line << std::endl;
        if (view) {
            PublishCycle(*view, line, record, window);
        }
        if (recorder) {
            recorder->record(record);
        }
    };
    return RunCycles(window, options, view.get(), recorded, report);
}
