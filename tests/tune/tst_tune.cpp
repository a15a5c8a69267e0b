// The tuner on a real recording (zentrik-track recording the simulated
// robot): the real window offscreen, whose chart after a change of the
// tolerance or a picked colour must show what zentrik-track replaying the
// recording at those settings decides; the re-run off the GUI thread, newer
// changes cancelling older ones; saved settings that zentrik-track takes
// up; and the chart drawn into a picture by the program without a display.

#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <set>

#include "tests/e2e/TrackProcess.h"
#include "tests/sim/SimProcess.h"
#include "tracking/ReplayFrames.h"
#include "tune/FrameView.h"
#include "tune/RecordedRun.h"
#include "tune/TuneWindow.h"

using namespace zentrik;
using namespace zentrik::tune;
using zentrik::e2e::TrackProcess;
using zentrik::simtest::SimProcess;

namespace {

// Records one run of the simulated robot, then checks the tuner against independent replays of
// that same run. initTestCase makes the recording and loads it into run_, which the window tests
// share, so it has to succeed before any of them. A window test opens a TuneWindow on run_,
// changes a setting and compares the chart with the cycles of a new zentrik-track process, or the
// window's own results with an in-process ReplayFrames. The remaining tests start zentrik-tune as
// a separate process and look at its exit code, its error text or the picture it wrote.
constexpr int kRecordedCycles = 40;

// The chart's series as [x, y] points per name.
QList<QPointF> Points(const TuneWindow& window, const QString& name)
{
    QLineSeries* series = window.chart().series(name);
    // A series that doesn't exist gives no points, which ChartDifferences then reports as a wrong
    // number of points.
    return series ? series->points() : QList<QPointF>();
}

// Empty when the chart shows, cycle by cycle, what `cycles` (zentrik-track's
// lines) say.
QString ChartDifferences(const TuneWindow& window, const QList<QJsonObject>& cycles)
{
    // Maps each series to a key in the replay's JSON lines. The three target series share one
    // array, [red, green, blue], and differ only in the index.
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
        // Lengths are compared first, since the loop below indexes both lists together. A failed
        // replay arrives as an empty list, so a chart that has points is reported as different
        // rather than accepted.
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
            // Cycles are numbered from 1 on the chart, so element 0 belongs at x = 1. QPointF
            // compares approximately, which absorbs tiny floating-point differences.
            if (points[i] != QPointF(double(i + 1), expected)) {
                differences << QString("%1 at cycle %2: %3, replayed %4")
                                   .arg(each.series)
                                   .arg(i + 1)
                                   .arg(points[i].y())
                                   .arg(expected);
            }
        }
    }
    return differences.join("; ");
}

// Feeds the recorded pictures back to zentrik-track as its camera, with no controller and no pause
// between cycles. `settings` comes last and carries the target and tolerance to replay at. On
// failure it logs the transcript and returns an empty list.
QList<QJsonObject> Replay(const QString& folder, const QStringList& settings)
{
    TrackProcess replay(
        QStringList{"--camera", folder + "/%06d.png", "--no-controller", "--interval", "0"} +
        settings);
    if (!replay.waitForEnd() || replay.exitCode() != 0) {
        qWarning("the replay failed: %s", qPrintable(replay.transcript()));
        return {};
    }
    return replay.cycles();
}

struct TuneRun {
    // Stays -1 when the tuner fails to start, crashes or runs past the time limit; no test expects
    // that value, so such a run fails its exit code check.
    int exitCode = -1;
    QString errors;
};

// zentrik-tune as a user runs it, without a display.
TuneRun RunTuner(const QStringList& arguments)
{
    QProcess tuner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the test's own display or platform choice, and the case
    // without a display would not be tested.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    // As a login session has it; without one Qt says so on stderr.
    static QTemporaryDir runtime;
    // Qt expects the runtime directory to be open to its owner alone and warns on stderr
    // otherwise. That warning would add a line to the output that the one-line check counts.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    tuner.setProcessEnvironment(environment);
    tuner.start(ZENTRIK_TUNE_EXECUTABLE, arguments);
    if (!tuner.waitForFinished(e2e::kSafetyMs) || tuner.exitStatus() != QProcess::NormalExit) {
        tuner.kill();
        return {};
    }
    return {tuner.exitCode(), QString::fromLocal8Bit(tuner.readAllStandardError())};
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
            // Purple here means strong red and blue with hardly any green: (128, 0, 128) passes,
            // while a grey such as (128, 128, 128) fails on green.
            purple = purple || (c.red() > 100 && c.green() < 40 && c.blue() > 100);
        }
    }
    if (colours.size() < 20) {
        return QString("only %1 colours").arg(colours.size());
    }
    return purple ? QString() : "no direction line (purple) in it";
}

}  // namespace

// The fixture keeps one temporary folder for the recording and every file the tests write;
// QTemporaryDir removes it when the object goes. The tests open their own windows, so a setting
// changed in one doesn't reach the next.
class TuneTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString folder_;
    // Empty until initTestCase has loaded the recording. openTuner dereferences it without a
    // check, so it may only be called after that.
    std::optional<RecordedRun> run_;

    // `onGuiThread` is the number of frames up to which a re-run happens directly on the GUI
    // thread. Passing 0 sends even this short recording to the background.
    std::unique_ptr<TuneWindow> openTuner(std::size_t onGuiThread = ReRunner::kOnGuiThreadFrames)
    {
        auto window = std::make_unique<TuneWindow>(*run_, onGuiThread);
        window->show();
        return window;
    }

private slots:
    void initTestCase()
    {
        // Must outlive the recording process below, which takes its pictures from the simulator's
        // stream and sends to its controller port.
        SimProcess sim({"--start-bearing", "-25"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        folder_ = scratch_.filePath("run");
        TrackProcess record(e2e::linkArguments(sim.streamUrl(), sim.controllerPort()) +
                            QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval",
                                        "0", "--cycles", QString::number(kRecordedCycles),
                                        "--record", folder_});
        QVERIFY2(record.waitForEnd() && record.exitCode() == 0, qPrintable(record.transcript()));
        std::string problem;
        run_ = LoadRecordedRun(folder_.toStdString(), problem);
        QVERIFY2(run_, problem.c_str());
        // Allows up to five of the 40 cycles to have left no picture, so the test doesn't depend
        // on an exact count.
        QVERIFY(run_->pictures->size() >= kRecordedCycles - 5);
        // The tolerance has to come back from the recording as it was given on the command line;
        // later tests rely on 40 as the starting value.
        QCOMPARE(run_->start.tolerance, 40);
    }

    // No row uses 40, the tolerance the window opens with: setting a value that is already there
    // emits no change signal in Qt, so no re-run would follow.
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
        // Created after the window has opened, so the first run isn't counted and exactly one
        // signal belongs to the change below.
        QSignalSpy reRuns(window.get(), &TuneWindow::reRunShown);
        window->tolerance->setValue(tolerance);
        QCOMPARE(reRuns.size(), 1);  // at once, with nothing to press
        // Takes the settings from the recording's own run.json and the tolerance from the data
        // row, so both sides differ from the recorded run in the tolerance only.
        const QList<QJsonObject> replayed = Replay(
            folder_,
            {"--settings", folder_ + "/run.json", "--tolerance", QString::number(tolerance)});
        const QString differences = ChartDifferences(*window, replayed);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void a_click_on_the_frame_takes_the_colour_there_and_re_runs()
    {
        const auto window = openTuner();
        window->timeline->setValue(3);
        // Frame picture pixel (x, y) is buffer row 120 - y (rows run bottom-up).
        const int x = 30, y = 60;
        // The timeline counts from 1, so position 3 is the picture at index 2.
        const std::vector<std::uint8_t>& picture = (*run_->pictures)[2];
        // For x = 30, y = 60 this is 54 + 3 * (60 * 160 + 30) = 28,944, the pixel's blue byte;
        // green and red follow at 28,945 and 28,946.
        const std::size_t at = 54 + 3 * (std::size_t(120 - y) * 160 + x);
        // The view shows each picture pixel enlarged by kScale, so the position is scaled up and
        // moved one screen pixel in from the square's corner.
        QTest::mouseClick(window->frameView, Qt::LeftButton, {},
                          QPoint(x * FrameView::kScale + 1, y * FrameView::kScale + 1));
        QCOMPARE(window->red->value(), int(picture[at + 2]));
        QCOMPARE(window->green->value(), int(picture[at + 1]));
        QCOMPARE(window->blue->value(), int(picture[at]));
        // The new colour must reach the finished re-run as well as the input boxes, and without
        // waiting for events.
        QCOMPARE(window->shown()->start.red, int(picture[at + 2]));
        QCOMPARE(window->tolerance->value(), 40);  // the tolerance stays
    }

    void saved_settings_start_zentrik_track_where_the_tuner_left_off()
    {
        const auto window = openTuner();
        // Red, green, blue and tolerance all differ from the recorded 200, 40, 40 and 40, so a
        // value missing from the saved file can't be hidden by the recording's own.
        window->setSettings({210, 50, 30, 33});
        const QString saved = scratch_.filePath("tuned.json");
        const std::string problem = window->saveSettings(saved);
        QVERIFY2(problem.empty(), problem.c_str());
        // The saved file is the only source of settings here, with no option to override it.
        const QString differences =
            ChartDifferences(*window, Replay(folder_, {"--settings", saved}));
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void a_long_recording_re_runs_off_the_gui_thread_and_shows_the_newest_change()
    {
        // Every recording counts as long here.
        const auto window = openTuner(0);
        // The first run is off this thread too, so its result arrives through the event loop,
        // which QTRY_VERIFY keeps running while it waits.
        QTRY_VERIFY(window->shown());
        QList<int> shown;  // the tolerance of each re-run as it is shown
        connect(window.get(), &TuneWindow::reRunShown,
                [&] { shown << window->shown()->start.tolerance; });
        // Eleven changes, from 10 to 60, with no return to the event loop in between, so no
        // background result can be shown until the loop is over.
        for (int tolerance = 10; tolerance <= 60; tolerance += 5) {
            window->tolerance->setValue(tolerance);
        }
        // Nothing ran on this thread: the chart still shows the start.
        QCOMPARE(window->shown()->start.tolerance, 40);
        QTRY_COMPARE(window->shown()->start.tolerance, 60);
        // Gives an older result still waiting in the queue the chance to appear, so that the check
        // below would catch it.
        QCoreApplication::processEvents();
        // The changes came faster than any re-run could be shown: only the
        // newest one's outcome is, never an older one after it.
        QCOMPARE(shown, QList<int>({60}));

        // The same recording and target, replayed directly in this process at the last tolerance,
        // gives the decisions the background run must equal.
        const auto expected = modImageProcess::ReplayFrames(*run_->pictures, {200, 40, 40, 60});
        QCOMPARE(window->shown()->cycles->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE((*window->shown()->cycles)[i].decision.direction,
                     expected[i].decision.direction);
        }
    }

    void the_chart_is_drawn_into_a_picture_without_a_display_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("PNG") << "chart.png";
        QTest::newRow("SVG") << "chart.svg";
    }

    // The size is checked as well as the content, since both formats have to honour --chart-size.
    void the_chart_is_drawn_into_a_picture_without_a_display()
    {
        QFETCH(QString, file);
        const QString path = scratch_.filePath(file);
        const TuneRun tuner = RunTuner({folder_, "--chart", path, "--chart-size", "900x400"});
        QCOMPARE(tuner.exitCode, 0);
        QImage picture;
        if (file.endsWith(".svg")) {
            QSvgRenderer svg(path);
            QVERIFY(svg.isValid());
            QCOMPARE(svg.viewBox(), QRect(0, 0, 900, 400));
            picture = QImage(svg.viewBox().size(), QImage::Format_ARGB32);
            // A new QImage has undefined pixels, and an SVG need not paint its whole area. Without
            // the fill, leftover memory could pass for colours in BlankOrNot.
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

    // The rows expect exit code 2 for arguments the tuner can't accept and 1 for accepted
    // arguments it can't carry out, such as a missing folder or a window with no display.
    void what_the_tuner_cannot_do_is_said_in_one_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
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
        QTest::newRow("a window without a display") << QStringList{"run"} << 1 << "--chart";
    }

    void what_the_tuner_cannot_do_is_said_in_one_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const TuneRun tuner = RunTuner(arguments);
        QCOMPARE(tuner.exitCode, exitCode);
        const QStringList lines = tuner.errors.split('\n', Qt::SkipEmptyParts);
        // Skipping empty parts drops the piece after the final line break. The count is checked
        // before lines[0] is read, so empty output fails here instead of indexing an empty list.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("zentrik-tune: ") && lines[0].contains(said),
                 qPrintable(tuner.errors));
    }
};

// Creates the application object that widgets and the event loop need, unlike the appless main
// used where no window is opened.
QTEST_MAIN(TuneTest)
#include "tst_tune.moc"
