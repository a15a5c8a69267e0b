// zentrik-tune: tunes the target colour and the tolerance on a recorded run,
// re-running the whole recording on every change; or, with --chart, draws
// the run's chart into a picture without a display.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <cstdio>
#include <iostream>

#include "platform/qt/QtCommandLine.h"
#include "platform/qt/StopSignals.h"
#include "tracking/ReplayFrames.h"
#include "tune/RecordedRun.h"
#include "tune/RunChart.h"
#include "tune/TuneOptions.h"
#include "tune/TuneWindow.h"
#include "zentrik/BuildInfo.h"

using namespace zentrik;
using namespace zentrik::tune;

namespace {

int Fail(const std::string& message, int status = 1)
{
    std::cerr << "zentrik-tune: " << message << "\n";
    return status;
}

// A recording's cycles.jsonl that cannot be used is a bad argument.
constexpr int kRefusedFileStatus = 2;

// Read after Qt has started, so that what it took is no longer free.
FrameChoice ChoiceOf(const TuneOptions& options)
{
    return {options.frames, ReadMemoryHeadroom()};
}

int WriteChartOf(const TuneOptions& options)
{
    std::string problem;
    bool refused = false;
    const std::optional<RecordedRun> run =
        LoadRecordedRun(options.folder, problem, {}, ChoiceOf(options), &refused);
    if (!run) {
        return Fail(problem, refused ? kRefusedFileStatus : 1);
    }
    // A chart of part of a run would pass for the whole run's.
    if (!run->gap.empty()) {
        return Fail(run->gap);
    }
    if (!run->note.empty()) {
        std::cerr << "zentrik-tune: " << run->note << "\n";
    }
    if (!run->cut.empty()) {
        std::cerr << "zentrik-tune: " << run->cut << "\n";
    }
    const modImageProcess::ScanTarget start = WithOptions(run->start, options);
    const auto cycles = modImageProcess::ReplayFrames(*run->pictures, start);
    const std::string part = PartShown(*run);
    const QString title = QString("%1: %2 cycles from target %3, %4, %5 +/- %6")
                              .arg(QString::fromStdString(
                                  part.empty() ? options.folder : options.folder + ", " + part))
                              .arg(cycles.size())
                              .arg(start.red)
                              .arg(start.green)
                              .arg(start.blue)
                              .arg(start.tolerance);
    problem = WriteChart(cycles, title, QString::fromStdString(*options.chart), options.chartWidth,
                         options.chartHeight, run->frames.first);
    return problem.empty() ? 0 : Fail(problem);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ParsedTuneOptions parsed = ParseTuneOptions(arguments);
    switch (parsed.outcome) {
    case ParsedTuneOptions::Outcome::PrintAndExit:
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    case ParsedTuneOptions::Outcome::Error:
        std::cerr << "zentrik-tune: " << parsed.text << "\n";
        return 2;
    case ParsedTuneOptions::Outcome::Run: break;
    }
    const TuneOptions& options = parsed.options;
    if (options.chart) {
        // A picture needs no window system.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (NoDisplay(arguments)) {
        std::cerr << "zentrik-tune: no display to show the window on (DISPLAY and "
                     "WAYLAND_DISPLAY are unset); run it in a desktop session, or draw the "
                     "chart alone with --chart FILE\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("zentrik-tune");
    QApplication::setApplicationVersion(build::kVersion);
    QApplication::setDesktopFileName("zentrik-tune");
    if (options.chart) {
        return WriteChartOf(options);
    }

    std::string folder = options.folder;
    if (folder.empty()) {
        folder = QFileDialog::getExistingDirectory(nullptr, "Open a recording").toStdString();
        if (folder.empty()) {
            return 0;
        }
    }
    // A long recording takes a while to read: say how far it has got.
    QProgressDialog reading("Reading the recording's frames...", "Cancel", 0, 1);
    reading.setWindowTitle("Zentrik Tune");
    reading.setMinimumDuration(500);
    std::string problem;
    bool refused = false;
    std::optional<RecordedRun> run = LoadRecordedRun(
        folder, problem,
        [&reading](std::size_t read, std::size_t frames) {
            reading.setMaximum(int(frames));
            reading.setValue(int(read));
            return !reading.wasCanceled();
        },
        ChoiceOf(options), &refused);
    reading.reset();
    if (!run && problem.empty()) {
        return 0;  // cancelled
    }
    if (!run) {
        QMessageBox::critical(nullptr, "Zentrik Tune", QString::fromStdString(problem));
        return Fail(problem, refused ? kRefusedFileStatus : 1);
    }
    if (!run->cut.empty()) {
        std::cerr << "zentrik-tune: " << run->cut << "\n";
    }
    run->start = WithOptions(run->start, options);
    TuneWindow window(std::move(*run));
    // Ctrl-C and SIGTERM end the tuner as closing its window does: the
    // re-run thread is stopped and joined rather than killed mid-run.
    OnStopSignal([] { QApplication::closeAllWindows(); });
    window.show();
    return QApplication::exec();
}
