// The tuner on a real recording (zentrik-track recording the simulated
// robot): the real window offscreen, whose chart after a change of the
// tolerance or a picked colour must show what zentrik-track replaying the
// recording at those settings decides; the re-run off the GUI thread, newer
// changes cancelling older ones; saved settings that zentrik-track takes
// up; the chart drawn into a picture by the program without a display, and
// never cut by a full disk; and a part of the recording, as asked for with
// --frames or as memory allows, deciding as the run did on those frames.

#include <sys/mount.h>
#include <unistd.h>
#include <QChart>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <set>

#include "tests/e2e/TrackProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/ErrorFacts.h"
#include "tracking/ReplayFrames.h"
#include "tune/FrameBudget.h"
#include "tune/FrameView.h"
#include "tune/MemoryHeadroom.h"
#include "tune/RecordedRun.h"
#include "tune/RunChartView.h"
#include "tune/TuneWindow.h"

using namespace zentrik;
using namespace zentrik::tune;
using zentrik::e2e::TrackProcess;
using zentrik::simtest::SimProcess;

namespace {

// Tests below open frames 10 to 20 and 5 to 15 and expect frame 900 to be missing, so a change of
// this number has to keep at least 20 frames and stay below 900.
constexpr int kRecordedCycles = 40;

// The chart's series as [x, y] points per name.
QList<QPointF> Points(const TuneWindow& window, const QString& name)
{
    // An unknown name gives an empty list. ChartDifferences then reports 0 points for that series,
    // so a renamed series fails with a message and not with a crash.
    QLineSeries* series = window.chart().series(name);
    return series ? series->points() : QList<QPointF>();
}

// Empty when the chart shows, cycle by cycle, what `cycles` (zentrik-track's
// lines) say, the first of them at cycle `first`.
QString ChartDifferences(const TuneWindow& window, const QList<QJsonObject>& cycles, int first = 1)
{
    // Pairs each series with the key of the JSON line that holds its value. The three target
    // series share one array and pick red, green or blue from it by index.
    const struct {
        QString series, key;
        int index;  // into the key's array; -1 for a number
    } shown[] = {{"direction", "direction", -1},
                 {"matches", "matches", -1},
                 {"target red", "target", 0},
                 {"target green", "target", 1},
                 {"target blue", "target", 2}};
    QStringList differences;
    for (const auto& each : shown) {
        const QList<QPointF> points = Points(window, each.series);
        // Must come before the loop below, which runs over the cycles and would read past the end
        // of a shorter series. It also catches a failed replay, whose empty list can't match a
        // chart that has points.
        if (points.size() != cycles.size()) {
            differences << QString("%1: %2 points for %3 cycles")
                               .arg(each.series)
                               .arg(points.size())
                               .arg(cycles.size());
            continue;
        }
        for (qsizetype i = 0; i < cycles.size(); ++i) {
            const QJsonValue value = cycles[i][each.key];
            const double expected =
                each.index < 0 ? value.toDouble() : value.toArray()[each.index].toDouble();
            // The chart counts cycles from `first`, the list from 0: with first = 10, element 0
            // has to stand at x = 10.
            if (points[i] != QPointF(double(first + i), expected)) {
                differences << QString("%1 at cycle %2: %3, replayed %4")
                                   .arg(each.series)
                                   .arg(first + i)
                                   .arg(points[i].y())
                                   .arg(expected);
            }
        }
    }
    // All differences are gathered before returning, so one failure message shows whether a single
    // cycle or a whole series is off.
    return differences.join("; ");
}

// The recorded PNG frames are fed back to zentrik-track as its camera, with no robot attached and
// no pause between cycles. The caller's settings decide the rest, and the program's own output
// lines are the reference for the chart.
QList<QJsonObject> Replay(const QString& folder, const QStringList& settings)
{
    TrackProcess replay(
        QStringList{"--camera", folder + "/%06d.png", "--no-controller", "--interval", "0"} +
        settings);
    // A failed replay is logged with its transcript and returns no cycles, so the caller's
    // comparison fails on the number of points.
    if (!replay.waitForEnd() || replay.exitCode() != 0) {
        qWarning("the replay failed: %s", qPrintable(replay.transcript()));
        return {};
    }
    return replay.cycles();
}

struct TuneRun {
    // Stays at -1 when the tuner hung or crashed. No test expects that value, so such a run can't
    // pass for an orderly error exit.
    int exitCode = -1;
    QString errors;
};

// zentrik-tune as a user runs it, without a display.
TuneRun RunTuner(const QStringList& arguments)
{
    QProcess tuner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tuner would inherit these from the test's own environment, find a display or platform
    // there, and not show how it behaves without one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    // As a login session has it; without one Qt says so on stderr.
    static QTemporaryDir runtime;
    // Qt also complains on stderr when others may enter the runtime folder. That would add a line
    // to the errors, and several tests require exactly one. The folder is static, so all runs
    // share it.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    tuner.setProcessEnvironment(environment);
    tuner.start(ZENTRIK_TUNE_EXECUTABLE, arguments);
    // Covers both a run that outlasts the time limit and one that ended by a signal. The process
    // is killed and the default result, with exit code -1, is returned.
    if (!tuner.waitForFinished(e2e::kSafetyMs) || tuner.exitStatus() != QProcess::NormalExit) {
        tuner.kill();
        return {};
    }
    return {tuner.exitCode(), QString::fromLocal8Bit(tuner.readAllStandardError())};
}

// Whether process `pid` has a handler for `signal` (its SigCgt mask).
bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // The mask is hexadecimal with signal n at bit n - 1: SIGTERM is 15, so bit 14 is
            // tested, which is 4000 in the file. The 7 skips the characters of \"SigCgt:\".
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
        }
    }
    return false;
}

// Enough colours, and the direction's purple among them: a chart, not an
// empty or one-colour picture.
QString BlankOrNot(const QImage& image)
{
    std::set<QRgb> colours;
    bool purple = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            colours.insert(c.rgb());
            // A range and not one exact colour, since smoothing and picture formats may shift a
            // line's shade: 128, 0, 128 counts as purple, while grey fails on green and red fails
            // on blue.
            purple = purple || (c.red() > 100 && c.green() < 40 && c.blue() > 100);
        }
    }
    if (colours.size() < 20) {
        return QString("only %1 colours").arg(colours.size());
    }
    return purple ? QString() : "no direction line (purple) in it";
}

// Where cycle `cycle` (a fraction between two) lies on the chart's plot, in
// the pixels of the chart view's viewport, which takes the clicks.
QPoint OnPlot(const TuneWindow& window, double cycle)
{
    QChart* chart = window.chartView->chart();
    // The series tells the chart which axes to convert with. Direction 0 serves as the height,
    // which keeps the point inside the plot for clicks that are meant to hit it.
    const QPointF onChart = chart->mapToPosition({cycle, 0}, window.chart().series("direction"));
    return window.chartView->mapFromScene(chart->mapToScene(onChart));
}

// The command between `from` and `to` in `text`, or empty.
QString CommandIn(const QString& text, const QString& from, const QString& to)
{
    // The result includes `from` and stops before `to`; an empty `to` means the rest of the text.
    // From \"run: a b; c\", with \"a\" and \";\", it takes \"a b\".
    const qsizetype start = text.indexOf(from);
    const qsizetype end = to.isEmpty() ? text.size() : text.indexOf(to, start);
    return start < 0 || end < 0 ? QString() : text.mid(start, end - start);
}

// `command` run by a POSIX shell, as a user pastes it, the built programs
// first on PATH and without a display.
QProcess* RunInShell(const QString& command)
{
    auto* shell = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    // Put in front of the existing PATH, so that a bare program name in the command finds the
    // built program before an installed one.
    environment.insert("PATH", QString(ZENTRIK_PROGRAM_DIRS) + ":" + environment.value("PATH"));
    shell->setProcessEnvironment(environment);
    shell->start("/bin/sh", {"-c", command});
    shell->waitForFinished(e2e::kSafetyMs);
    return shell;
}

}  // namespace

// The recording is made once and shared: folder_ holds its files and run_ the loaded form, and the
// tests open their own windows on it. Files that tests write go beside the recording in scratch_,
// not into it, as later tests replay it.
class TuneTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString folder_;
    std::optional<RecordedRun> run_;

    // The argument is the length up to which a re-run happens directly on the GUI thread. With the
    // default the result is there when a setter returns; passing 0 sends even this short recording
    // to the other thread.
    std::unique_ptr<TuneWindow> openTuner(std::size_t onGuiThread = ReRunner::kOnGuiThreadFrames)
    {
        auto window = std::make_unique<TuneWindow>(*run_, onGuiThread);
        window->show();
        return window;
    }

private slots:
    // Runs once before all other tests, and QtTest skips them if it fails, so they may use run_
    // without checking it. Simulator and recorder live only in here; afterwards just the files and
    // run_ are needed.
    void initTestCase()
    {
        SimProcess sim({"--start-bearing", "-25"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        folder_ = scratch_.filePath("run");
        // These settings are the baseline for the rest of the class: target 200, 40, 40 and
        // tolerance 40 are what a freshly opened tuner starts from, and later tests compare with
        // them.
        TrackProcess record(e2e::linkArguments(sim.streamUrl(), sim.controllerPort()) +
                            QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval",
                                        "0", "--cycles", QString::number(kRecordedCycles),
                                        "--record", folder_});
        QVERIFY2(record.waitForEnd() && record.exitCode() == 0, qPrintable(record.transcript()));
        std::string problem;
        run_ = LoadRecordedRun(folder_.toStdString(), problem);
        QVERIFY2(run_, problem.c_str());
        // Up to five of the 40 cycles may be missing from the recording, so tests must take the
        // number of frames from run_ and not from the constant.
        QVERIFY(run_->pictures->size() >= kRecordedCycles - 5);
        QCOMPARE(run_->start.tolerance, 40);
    }

    // None of the rows uses the recorded tolerance of 40, because setting a spin box to the value
    // it already has changes nothing and would start no re-run.
    void the_chart_after_a_change_shows_what_a_replay_at_those_settings_decides_data()
    {
        QTest::addColumn<int>("tolerance");
        QTest::newRow("tighter: fewer matches") << 12;
        QTest::newRow("looser: more") << 70;
        QTest::newRow("nothing within it") << 0;
    }

    void the_chart_after_a_change_shows_what_a_replay_at_those_settings_decides()
    {
        QFETCH(int, tolerance);
        const auto window = openTuner();
        QVERIFY(window->shown());
        // Has to be connected before the change: the re-run finishes inside setValue, and a spy
        // made afterwards would miss its signal.
        QSignalSpy reRuns(window.get(), &TuneWindow::reRunShown);
        window->tolerance->setValue(tolerance);
        QCOMPARE(reRuns.size(), 1);  // at once, with nothing to press
        // The run's own settings are read first and the tolerance alone is replaced, just as in
        // the window, where the start colour stays as recorded.
        const QList<QJsonObject> replayed = Replay(
            folder_,
            {"--settings", folder_ + "/run.json", "--tolerance", QString::number(tolerance)});
        const QString differences = ChartDifferences(*window, replayed);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void a_click_on_the_frame_takes_the_colour_there_and_re_runs()
    {
        const auto window = openTuner();
        // The timeline counts cycles from 1 and the pictures from 0, so cycle 3 is the picture at
        // index 2 below.
        window->timeline->setValue(3);
        // Frame picture pixel (x, y) is buffer row 120 - y (rows run bottom-up).
        const int x = 30, y = 60;
        const std::vector<std::uint8_t>& picture = (*run_->pictures)[2];
        // Worked through: row 120 - 60 = 60, pixel 60 * 160 + 30 = 9630, byte 54 + 3 * 9630 =
        // 28944. The bytes run blue, green, red, so red is at 28946.
        const std::size_t at = 54 + 3 * (std::size_t(120 - y) * 160 + x);
        // The view shows each picture pixel enlarged kScale times. The added 1 moves the click off
        // the pixel's edge, where rounding could pick its neighbour.
        QTest::mouseClick(window->frameView, Qt::LeftButton, {},
                          QPoint(x * FrameView::kScale + 1, y * FrameView::kScale + 1));
        QCOMPARE(window->red->value(), int(picture[at + 2]));
        QCOMPARE(window->green->value(), int(picture[at + 1]));
        QCOMPARE(window->blue->value(), int(picture[at]));
        // Shows that the colour reached the re-run as well as the boxes: the result on display
        // already starts from it.
        QCOMPARE(window->shown()->start.red, int(picture[at + 2]));
        QCOMPARE(window->tolerance->value(), 40);  // the tolerance stays
    }

    void a_click_or_an_arrow_key_on_the_chart_shows_that_cycle_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("clickedAt");  // the cycle clicked; 0: a key instead
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shown");
        QTest::newRow("a click on a cycle") << 1 << 7.0 << 0 << 7;
        // A position between two cycles goes to the nearer one: 7.6 gives 8, where cutting off the
        // fraction would give 7.
        QTest::newRow("a click nearer the next") << 1 << 7.6 << 0 << 8;
        QTest::newRow("Right") << 5 << 0.0 << int(Qt::Key_Right) << 6;
        QTest::newRow("Left") << 5 << 0.0 << int(Qt::Key_Left) << 4;
        // Stepping left from the first cycle stays there; it neither leaves the range nor wraps
        // round to the last.
        QTest::newRow("Left on the first") << 1 << 0.0 << int(Qt::Key_Left) << 1;
    }

    void a_click_or_an_arrow_key_on_the_chart_shows_that_cycle()
    {
        QFETCH(int, from);
        QFETCH(double, clickedAt);
        QFETCH(int, key);
        QFETCH(int, shown);
        const auto window = openTuner();
        // Until the window is exposed the chart may have no final layout, and OnPlot would turn
        // the cycle into the wrong pixel.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->timeline->setValue(from);
        if (key) {
            // Clicks the cycle that is already shown, so the timeline stays at `from` and the step
            // that follows comes from the key alone.
            QTest::mouseClick(window->chartView->viewport(), Qt::LeftButton, {},
                              OnPlot(*window, from));
            QTest::keyClick(window->chartView, Qt::Key(key));
        } else {
            QTest::mouseClick(window->chartView->viewport(), Qt::LeftButton, {},
                              OnPlot(*window, clickedAt));
        }
        QCOMPARE(window->timeline->value(), shown);
        QVERIFY2(window->cycleText->text().startsWith(QString("Cycle %1 of").arg(shown)),
                 qPrintable(window->cycleText->text()));
        // The marker line in the chart has to move along with the slider and the text, or the
        // three would name different cycles.
        const QList<QPointF> marker = Points(*window, "cycle shown");
        QVERIFY(!marker.isEmpty());
        QCOMPARE(marker.first().x(), double(shown));
    }

    void a_click_off_the_plot_leaves_the_cycle()
    {
        const auto window = openTuner();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->timeline->setValue(5);
        // The legend, beneath the plot.
        const QRectF plot = window->chartView->chart()->plotArea();
        const QPoint below = window->chartView->mapFromScene(
            window->chartView->chart()->mapToScene(QPointF(plot.center().x(), plot.bottom() + 40)));
        // The click lies beneath the middle of the plot. If its horizontal position alone counted,
        // it would jump to a cycle near the middle of the recording, far from 5.
        QTest::mouseClick(window->chartView->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(window->timeline->value(), 5);
    }

    void the_status_line_after_saving_shows_commands_that_run_as_shown()
    {
        const auto window = openTuner();
        // Narrow enough that the message, with two commands and a long path, has to wrap. That is
        // what the size checks below are about.
        window->resize(700, window->height());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A name the shell would split or end a quote at.
        QVERIFY(QDir().mkpath(scratch_.filePath("tuned settings")));
        const QString saved = scratch_.filePath("tuned settings/it's.json");
        window->setSettings({210, 50, 30, 33});
        // Taken after the resize and before the message appears, so that any growth caused by the
        // message itself shows up.
        const int width = window->width();
        window->saveSettingsAndSay(saved);
        QCoreApplication::processEvents();

        const QLabel* status = window->statusText;
        const QString text = status->text();
        QVERIFY2(text.startsWith("Saved " + saved), qPrintable(text));
        QVERIFY(status->isVisible());
        // Whole: the room its lines take, wrapped at its width, is what it has.
        const auto needed = [status, &text] {
            return status->fontMetrics().boundingRect(
                QRect(0, 0, status->contentsRect().width(), 100000), Qt::TextWordWrap, text);
        };
        QTRY_VERIFY2(needed().height() <= status->contentsRect().height(),
                     qPrintable(QString("%1 px of the %2 it needs at %3 px wide")
                                    .arg(status->contentsRect().height())
                                    .arg(needed().height())
                                    .arg(status->contentsRect().width())));
        // A label can be given enough room and still be pushed partly out of view, so its
        // rectangle is also checked in the window's own coordinates.
        QVERIFY(window->rect().contains(
            QRect(status->mapTo(window.get(), QPoint(0, 0)), status->size())));
        // Not by a window that grew to hold one long line.
        QCOMPARE(window->width(), width);

        // Taken from the text on screen and not built here, so a quoting mistake around the blank
        // or the apostrophe in the file name makes the command fail. The extra option keeps the
        // replay to three cycles.
        const QString replay = CommandIn(text, "zentrik-track ", ";");
        std::unique_ptr<QProcess> replayed(RunInShell(replay + " --cycles 3"));
        QVERIFY2(replayed->exitCode() == 0,
                 qPrintable(replay + ": " + replayed->readAllStandardError()));
        const QList<QByteArray> lines = replayed->readAllStandardOutput().split('\n');
        QVERIFY2(lines.size() >= 3 && lines.first().contains(R"("target")"), qPrintable(replay));
        // Steering needs a display; that it gets as far as saying so shows
        // the settings were read.
        const QString steer = CommandIn(text, "zentrik --settings", "");
        std::unique_ptr<QProcess> steered(RunInShell(steer));
        const QString said = steered->readAllStandardError();
        QVERIFY2(steered->exitCode() == 1 && said.startsWith("zentrik: no display"),
                 qPrintable(steer + ": " + said));
    }

    void saved_settings_start_zentrik_track_where_the_tuner_left_off()
    {
        const auto window = openTuner();
        // All four values differ from the recorded 200, 40, 40 and 40, so a setting that is not
        // saved, or is saved under the wrong name, changes the replay or stops it.
        window->setSettings({210, 50, 30, 33});
        const QString saved = scratch_.filePath("tuned.json");
        // An empty string means the file was written; otherwise it says what went wrong.
        const std::string problem = window->saveSettings(saved);
        QVERIFY2(problem.empty(), problem.c_str());
        const QString differences =
            ChartDifferences(*window, Replay(folder_, {"--settings", saved}));
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // Ctrl-C or SIGTERM ends the tuner as its close button does: the window
    // closes, the re-run thread is joined, and the status is 0, where the
    // signal used to kill it.
    void a_stop_signal_closes_the_tuner_cleanly()
    {
        QProcess tuner;
        tuner.setProcessChannelMode(QProcess::ForwardedChannels);
        // Qt's offscreen platform gives the tuner a real window and event loop without a display,
        // so it keeps running until the signal arrives.
        tuner.start(ZENTRIK_TUNE_EXECUTABLE, {"-platform", "offscreen", folder_});
        QVERIFY(tuner.waitForStarted());
        // A SIGTERM that arrives before the handler is installed would kill the process by
        // default, and the test would fail depending on how fast the tuner starts.
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(tuner.processId(), SIGTERM), e2e::kSafetyMs);
        tuner.terminate();
        QVERIFY(tuner.waitForFinished(e2e::kSafetyMs));
        // A process killed by the signal is reported as CrashExit, so this tells an orderly end
        // from the default action, which the exit code alone would not.
        QCOMPARE(tuner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tuner.exitCode(), 0);
    }

    void a_long_recording_re_runs_off_the_gui_thread_and_shows_the_newest_change()
    {
        // Every recording counts as long here.
        const auto window = openTuner(0);
        // The first run is off the GUI thread as well, so its result has to be waited for here,
        // while the other tests find it at once.
        QTRY_VERIFY(window->shown());
        QList<int> shown;  // the tolerance of each re-run as it is shown
        // Notes the tolerance at the moment of each signal. Looking at the window afterwards would
        // show the last result alone and hide an older one that flashed up in between.
        connect(window.get(), &TuneWindow::reRunShown,
                [&] { shown << window->shown()->start.tolerance; });
        // Eleven changes, 10 to 60, made without returning to the event loop. A result from the
        // other thread can't be delivered in the meantime, so each change overtakes the one before
        // it.
        for (int tolerance = 10; tolerance <= 60; tolerance += 5) {
            window->tolerance->setValue(tolerance);
        }
        // Nothing ran on this thread: the chart still shows the start.
        QCOMPARE(window->shown()->start.tolerance, 40);
        // Lets the event loop run until the last change has arrived; the round of events after it
        // would bring out a late signal from an older run.
        QTRY_COMPARE(window->shown()->start.tolerance, 60);
        QCoreApplication::processEvents();
        // The changes came faster than any re-run could be shown: only the
        // newest one's outcome is, never an older one after it.
        QCOMPARE(shown, QList<int>({60}));

        // The same frames and settings replayed directly on this thread. The other thread may
        // change when the result appears but not what it says.
        const auto expected = modImageProcess::ReplayFrames(*run_->pictures, {200, 40, 40, 60});
        QCOMPARE(window->shown()->cycles->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE((*window->shown()->cycles)[i].decision.direction,
                     expected[i].decision.direction);
        }
    }

    void the_frames_opened_are_those_asked_for_that_fit_data()
    {
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("askedFirst");  // 0: none asked for
        QTest::addColumn<int>("askedLast");
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("all fit") << 500 << 0 << 0 << 500 << 1 << 500;
        QTest::newRow("the first that fit") << 500 << 0 << 0 << 120 << 1 << 120;
        // Ranges include both ends, so 100 to 199 are 100 frames. In the next row 30 of them fit,
        // which leaves 100 to 129: the front of the range is kept and its tail is dropped.
        QTest::newRow("a part asked for") << 500 << 100 << 199 << 500 << 100 << 100;
        // In the row after this one the last frame is moved back to 500, and 500 - 450 + 1 = 51
        // remain.
        QTest::newRow("a part cut to what fits") << 500 << 100 << 199 << 30 << 100 << 30;
        QTest::newRow("a last past the end reads to the end")
            << 500 << 450 << 9999 << 500 << 450 << 51;
        QTest::newRow("one frame, the last") << 500 << 500 << 500 << 1 << 500 << 1;
        QTest::newRow("a first past the end: none") << 500 << 501 << 600 << 500 << 501 << 0;
        QTest::newRow("nothing fits: none") << 500 << 0 << 0 << 0 << 1 << 0;
    }

    void the_frames_opened_are_those_asked_for_that_fit()
    {
        QFETCH(int, recorded);
        QFETCH(int, askedFirst);
        QFETCH(int, askedLast);
        QFETCH(int, fit);
        QFETCH(int, first);
        QFETCH(int, count);
        std::optional<FrameRange> asked;
        // Frames are numbered from 1, which leaves 0 free in the table to mean that no range was
        // asked for.
        if (askedFirst > 0) {
            asked = FrameRange{std::size_t(askedFirst), std::size_t(askedLast)};
        }
        const FrameRange range = FramesToOpen(std::size_t(recorded), asked, std::size_t(fit));
        QCOMPARE(range.count(), std::size_t(count));
        // An empty range has no meaningful first frame, so the table's value for it is not
        // compared.
        if (count > 0) {
            QCOMPARE(range.first, std::size_t(first));
        }
    }

    void the_headroom_is_the_least_the_machine_and_the_groups_leave_data()
    {
        // The group is /app/tuner, below /app; limits in MB, "max" for none.
        QTest::addColumn<QString>("appMax");
        QTest::addColumn<QString>("tunerMax");
        QTest::addColumn<QString>("tunerHigh");
        QTest::addColumn<qint64>("headroomMB");  // -1: none known
        QTest::addColumn<QString>("limitedBy");
        // Each expected figure is a limit less what its group already uses: 400 - 100 = 300 for
        // the tuner's group, 250 - 100 = 150 by memory.high, 500 - 300 = 200 for the parent. The
        // smallest wins and is named in limitedBy.
        QTest::newRow("no group limit: the available memory")
            << "max"
            << "max"
            << "max" << qint64(1000) << "the available memory";
        QTest::newRow("the group's memory.max nearer")
            << "max"
            << "400"
            << "max" << qint64(300) << "the memory.max of control group /app/tuner";
        QTest::newRow("memory.high nearer still")
            << "max"
            << "400"
            << "250" << qint64(150) << "the memory.high of control group /app/tuner";
        QTest::newRow("a parent's limit binds its children")
            << "500"
            << "max"
            << "max" << qint64(200) << "the memory.max of control group /app";
        // The group uses 100 MB with a limit of 80. The result must stop at 0: a negative number
        // in an unsigned count of bytes would look like almost endless memory.
        QTest::newRow("over its limit: none left")
            << "max"
            << "80"
            << "max" << qint64(0) << "the memory.max of control group /app/tuner";
        QTest::newRow("no /proc: nothing known") << ""
                                                 << ""
                                                 << "" << qint64(-1) << "";
    }

    void the_headroom_is_the_least_the_machine_and_the_groups_leave()
    {
        QFETCH(QString, appMax);
        QFETCH(QString, tunerMax);
        QFETCH(QString, tunerHigh);
        QFETCH(qint64, headroomMB);
        QFETCH(QString, limitedBy);
        // The files as Linux lays them out: the tuner's group holds 100 MB,
        // its parent 300 MB; the machine has 1000 MB available.
        QTemporaryDir tree;
        const auto write = [&](const QString& name, const QString& text) {
            QVERIFY(QDir().mkpath(QFileInfo(tree.filePath(name)).path()));
            QFile file(tree.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        // Turns megabytes into the bytes that the kernel's files hold, 400 into 419430400, and
        // passes the word \"max\" through unchanged.
        const auto bytes = [](const QString& megabytes) {
            return megabytes == "max" ? megabytes : QString::number(megabytes.toLongLong() << 20);
        };
        MemoryFiles files{tree.filePath("meminfo").toStdString(),
                          tree.filePath("cgroup").toStdString(),
                          tree.filePath("mountinfo").toStdString()};
        // The row with -1 writes no files at all, so the three paths lead nowhere and the reader
        // has to answer that it knows nothing, not that there is no memory.
        if (headroomMB >= 0) {
            // 1000 << 10 kB are the machine's 1000 MB. MemFree is set to a mere 10 kB, so reading
            // the wrong line gives a result that is plainly off.
            write("meminfo", QString("MemTotal:       8000000 kB\nMemFree:  10 kB\n"
                                     "MemAvailable:   %1 kB\nBuffers: 1 kB\n")
                                 .arg(1000 << 10));
            write("cgroup", "0::/app/tuner\n");
            // Where the control groups are mounted has to be found from this table. The ordinary
            // disk in the first line must be passed over; the second line leads to the folder
            // filled below.
            write("mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "30 22 0:26 / " +
                      tree.filePath("fs") + " rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
            write("fs/memory.current", "999999999\n");  // the root has no limits
            write("fs/app/memory.max", bytes(appMax) + "\n");
            write("fs/app/memory.high", "max\n");
            write("fs/app/memory.current", bytes("300") + "\n");
            write("fs/app/tuner/memory.max", bytes(tunerMax) + "\n");
            write("fs/app/tuner/memory.high", bytes(tunerHigh) + "\n");
            write("fs/app/tuner/memory.current", bytes("100") + "\n");
        }
        const std::optional<MemoryHeadroom> headroom = ReadMemoryHeadroom(files);
        QCOMPARE(headroom.has_value(), headroomMB >= 0);
        if (headroom) {
            QCOMPARE(qint64(headroom->bytes), headroomMB << 20);
            QCOMPARE(QString::fromStdString(headroom->limitedBy), limitedBy);
        }
    }

    void a_part_of_the_recording_decides_as_the_run_did_there()
    {
        // Frames 10 to 20, started from what frame 10's cycle scanned with:
        // their cycles must be the run's own, and shown as those cycles.
        std::string problem;
        // The last argument holds the range asked for and the known memory. The memory is left out
        // here, so nothing but the range limits what is opened.
        std::optional<RecordedRun> part =
            LoadRecordedRun(folder_.toStdString(), problem, {}, {FrameRange{10, 20}, {}});
        QVERIFY2(part, problem.c_str());
        QCOMPARE(part->frames, (FrameRange{10, 20}));
        QCOMPARE(part->recordedFrames, run_->pictures->size());
        // Opening less than the whole because the user asked for it is not a cut; that text is
        // kept for frames left out for want of memory.
        QVERIFY(part->cut.empty());
        QCOMPARE(part->pictures->size(), std::size_t(11));
        // Frame numbers start at 1 and the full run's list at 0, so frame 10 is its element 9 and
        // frame 20 its element 19.
        QVERIFY((*part->pictures)[0] == (*run_->pictures)[9]);
        QVERIFY(part->pictures->back() == (*run_->pictures)[19]);

        // The loaded part is moved into the window, so everything to be checked on `part` itself
        // has to come before this line.
        TuneWindow window(std::move(*part));
        window.show();
        QVERIFY2(window.windowTitle().contains(
                     QString("frames 10-20 of %1").arg(run_->pictures->size())),
                 qPrintable(window.windowTitle()));
        QVERIFY(window.partText && window.partText->isVisible());
        window.timeline->setValue(window.timeline->minimum());
        QVERIFY2(window.cycleText->text().startsWith("Cycle 10 of 20"),
                 qPrintable(window.cycleText->text()));
        // The whole recording is replayed and cycles 10 to 20 are cut out of it, 11 from index 9.
        // Replaying from frame 10 alone would start with the first settings and not with the
        // target that the earlier cycles had arrived at.
        const QList<QJsonObject> replayed =
            Replay(folder_, {"--settings", folder_ + "/run.json"}).mid(9, 11);
        const QString differences = ChartDifferences(window, replayed, 10);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void frames_beyond_the_memory_are_left_and_said_data()
    {
        QTest::addColumn<int>("fit");
        // Each with a little to spare, less than a frame.
        QTest::newRow("five fit") << 5;
        QTest::newRow("none fits beside the margin") << 0;
    }

    void frames_beyond_the_memory_are_left_and_said()
    {
        QFETCH(int, fit);
        // The margin is set aside first and the rest is divided into frames. The odd 100 bytes
        // make sure that a remainder is not rounded up to one frame more.
        const MemoryHeadroom memory{kMemoryMargin + std::uint64_t(fit) * kBytesPerFrame + 100,
                                    "the memory.max of control group /tuner"};
        std::string problem;
        const std::optional<RecordedRun> part =
            LoadRecordedRun(folder_.toStdString(), problem, {}, {std::nullopt, memory});
        // With some frames opened, the shortage is a note on the run; with none, loading fails and
        // the message is in `problem`. Both must name the folder and the limit and say what the
        // user can do.
        const QString said = QString::fromStdString(part ? part->cut : problem);
        QCOMPARE(
            testing::Lacking(
                "zentrik-tune: " + said, "zentrik-tune",
                {folder_, "control group /tuner",
                 fit > 0 ? QString("opened frames 1-%1 of %2").arg(fit).arg(run_->pictures->size())
                         : "not one frame"},
                fit > 0 ? "--frames FIRST-LAST" : "free some memory"),
            QString());
        QCOMPARE(part.has_value(), fit > 0);
        if (part) {
            QCOMPARE(part->pictures->size(), std::size_t(fit));
            QCOMPARE(part->frames, (FrameRange{1, std::size_t(fit)}));
        }
    }

    void the_chart_is_drawn_into_a_picture_without_a_display_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("part");
        QTest::newRow("PNG") << "chart.png" << QStringList();
        QTest::newRow("SVG") << "chart.svg" << QStringList();
        QTest::newRow("SVG of a part") << "part.svg" << QStringList{"--frames", "5-15"};
    }

    void the_chart_is_drawn_into_a_picture_without_a_display()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, part);
        const QString path = scratch_.filePath(file);
        const TuneRun tuner =
            RunTuner(QStringList{folder_, "--chart", path, "--chart-size", "900x400"} + part);
        QCOMPARE(tuner.exitCode, 0);
        QImage picture;
        if (file.endsWith(".svg")) {
            QFile text(path);
            QVERIFY(text.open(QIODevice::ReadOnly));
            // Its title names the part, as the window's does.
            QCOMPARE(text.readAll().contains(
                         QString("frames 5-15 of %1").arg(run_->pictures->size()).toUtf8()),
                     !part.isEmpty());
            QSvgRenderer svg(path);
            QVERIFY(svg.isValid());
            QCOMPARE(svg.viewBox(), QRect(0, 0, 900, 400));
            picture = QImage(svg.viewBox().size(), QImage::Format_ARGB32);
            // A new QImage has undefined contents. Without the fill, leftover memory could pass
            // for the many colours that BlankOrNot looks for.
            picture.fill(Qt::white);
            QPainter painter(&picture);
            svg.render(&painter);
        } else {
            QVERIFY(picture.load(path));
        }
        QCOMPARE(picture.size(), QSize(900, 400));
        const QString blank = BlankOrNot(picture);
        QVERIFY2(blank.isEmpty(), qPrintable(blank));
    }

    void a_chart_that_cannot_be_written_whole_leaves_the_file_as_it_was()
    {
        // Mounting takes root rights, so an ordinary run skips this test instead of failing it.
        if (::geteuid() != 0) {
            QSKIP("needs root, to mount a small tmpfs as a full disk");
        }
        QTemporaryDir disk;
        const QByteArray where = disk.path().toLocal8Bit();
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=12k") != 0) {
            QSKIP("cannot mount a tmpfs here");
        }
        // Declared after `disk` and therefore run before it goes: the file system is unmounted
        // first, and the temporary folder can then be removed.
        const auto unmount = qScopeGuard([&] { ::umount(where.constData()); });
        // An earlier chart, and room for less than a new one.
        const QString chart = disk.filePath("chart.png");
        // Stands in for the earlier chart. It needs no valid picture, since the tuner has to leave
        // the bytes alone and they are compared as they are. With 4 KB pages it takes two of the
        // disk's three.
        const QByteArray earlier(5000, 'x');
        {
            QFile file(chart);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        }
        const TuneRun tuner = RunTuner({folder_, "--chart", chart, "--chart-size", "1600x900"});
        QCOMPARE(tuner.exitCode, 1);
        const QStringList lines = tuner.errors.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1, qPrintable(tuner.errors));
        QCOMPARE(testing::Lacking(lines[0], "zentrik-tune", {"cannot write", chart, "no space"}),
                 QString());
        QFile file(chart);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == earlier, "the earlier chart was cut");
        // Hidden files are listed too, so a half-written temporary file left behind on the full
        // disk would be found.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"chart.png"});
    }

    void what_the_tuner_cannot_do_is_said_in_one_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // Exit code 2 stands for arguments that are wrong in themselves, 1 for a request that was
        // understood but can't be met. The folder \"run\" need not exist, as the arguments are
        // refused before it is opened.
        QTest::newRow("a picture of another kind")
            << QStringList{"run", "--chart", "chart.jpg"} << 2 << ".png or a .svg";
        QTest::newRow("a chart without a recording")
            << QStringList{"--chart", "chart.png"} << 2 << "DIR";
        QTest::newRow("a folder with no recording")
            << QStringList{"/nonexistent", "--chart", "chart.png"} << 1 << "/nonexistent";
        QTest::newRow("a chart too small to read")
            << QStringList{"run", "--chart", "chart.png", "--chart-size", "100x50"} << 2
            << "--chart-size takes";
        QTest::newRow("a colour out of range")
            << QStringList{"run", "--target", "300,0,0"} << 2 << "--target takes R,G,B";
        // The message has to point to --chart, which works without a display. The missing display
        // is reported before the folder is looked at.
        QTest::newRow("a window without a display") << QStringList{"run"} << 1 << "--chart";
        // In turn: the last before the first, a first below 1, no last, a last that is no number,
        // and no first.
        for (const char* range : {"20-10", "0-5", "5", "5-x", "-5"}) {
            QTest::addRow("frames %s", range)
                << QStringList{"run", "--frames", range} << 2 << "--frames takes FIRST-LAST";
        }
        // The range is well formed and turns out to be wrong only against the recording's length,
        // so this row needs the real folder and expects 1, not 2.
        QTest::newRow("frames past the end")
            << QStringList{folder_, "--chart", scratch_.filePath("none.png"), "--frames", "900-950"}
            << 1 << "starts past the end of " + folder_;
    }

    void what_the_tuner_cannot_do_is_said_in_one_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const TuneRun tuner = RunTuner(arguments);
        QCOMPARE(tuner.exitCode, exitCode);
        const QStringList lines = tuner.errors.split('\n', Qt::SkipEmptyParts);
        // Exactly one line: a usage text, a second message or a warning from Qt in addition would
        // fail here.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("zentrik-tune: ") && lines[0].contains(said),
                 qPrintable(tuner.errors));
    }
};

// Creates a full QApplication, which the widgets and the event loop of these tests need.
QTEST_MAIN(TuneTest)
#include "tst_tune.moc"
