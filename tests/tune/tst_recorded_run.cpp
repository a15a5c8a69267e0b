// The tuner on a recording that is not whole, made by zentrik-track: a
// frame that its cycles.jsonl lists but the folder lacks is said in the
// window and fails --chart; a frame or a settings file that is not a file
// is named at once, never read or waited on for ever.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/e2e/TrackProcess.h"
#include "tests/recording/MadeRecording.h"
#include "tune/RecordedRun.h"
#include "tune/TuneWindow.h"

using namespace zentrik::testing;
using namespace zentrik::tune;

namespace {

constexpr int kFrames = 6;

struct TuneRun {
    int exitCode = -1;
    QStringList errorLines;
};

TuneRun RunTuner(const QStringList& arguments)
{
    QProcess tuner;
    // As a login session has it; without one Qt says so on stderr.
    static QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    tuner.setProcessEnvironment(environment);
    tuner.start(ZENTRIK_TUNE_EXECUTABLE, arguments);
    if (!tuner.waitForFinished(zentrik::e2e::kSafetyMs) ||
        tuner.exitStatus() != QProcess::NormalExit) {
        tuner.kill();
        return {};
    }
    return {tuner.exitCode(),
            QString::fromLocal8Bit(tuner.readAllStandardError()).split('\n', Qt::SkipEmptyParts)};
}

}  // namespace

class RecordedRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString recording_;
    int copies_ = 0;

    // A fresh copy of the recording with the file `name` removed and, unless
    // `kind` is empty, made again as a "folder", a "FIFO" or a "device".
    QString copyWith(const QString& name, const QString& kind)
    {
        const QString folder = scratch_.filePath(QString("copy%1").arg(++copies_));
        const QString path = folder + "/" + name;
        if (!CopyRecording(recording_, folder) || !QFile::remove(path)) {
            return {};
        }
        const bool made = kind.isEmpty() || (kind == "folder" && QDir().mkdir(path)) ||
                          (kind == "FIFO" && mkfifo(path.toLocal8Bit().constData(), 0600) == 0) ||
                          (kind == "device" && QFile::link("/dev/zero", path));
        return made ? folder : QString();
    }

private slots:
    void initTestCase()
    {
        recording_ = scratch_.filePath("run");
        const QString failure = RecordSteppingBar(recording_, kFrames);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // It showed "Cycle 1 of 3", as if the run had been 3 cycles long.
    void a_missing_frame_is_said_in_the_window_and_fails_the_chart()
    {
        const QString folder = copyWith("000004.png", "");
        QVERIFY(!folder.isEmpty());
        std::string problem;
        const auto run = LoadRecordedRun(folder.toStdString(), problem);
        QVERIFY2(run, problem.c_str());
        QCOMPARE(run->pictures->size(), std::size_t(3));
        TuneWindow window(*run);
        window.show();
        QVERIFY(window.gapText && window.gapText->isVisible());
        for (const char* fact : {"frame 4 of the 6", "cycles.jsonl", "000004.png"}) {
            QVERIFY2(window.gapText->text().contains(fact), qPrintable(window.gapText->text()));
        }

        const QString chart = scratch_.filePath("gap.png");
        const TuneRun tuner = RunTuner({folder, "--chart", chart});
        QCOMPARE(tuner.exitCode, 1);
        QCOMPARE(tuner.errorLines.size(), 1);
        QVERIFY2(tuner.errorLines[0].startsWith("zentrik-tune: frame 4 of the 6"),
                 qPrintable(tuner.errorLines[0]));
        QVERIFY(!QFile::exists(chart));
    }

    void a_whole_recording_says_nothing_of_a_gap()
    {
        std::string problem;
        const auto run = LoadRecordedRun(recording_.toStdString(), problem);
        QVERIFY2(run, problem.c_str());
        QCOMPARE(run->pictures->size(), std::size_t(kFrames));
        TuneWindow window(*run);
        QVERIFY(!window.gapText);
        const TuneRun tuner = RunTuner({recording_, "--chart", scratch_.filePath("whole.png")});
        QCOMPARE(tuner.exitCode, 0);
        QCOMPARE(tuner.errorLines, QStringList());
    }

    // A FIFO frame, cycles.jsonl or run.json hung the tuner; a link to
    // /dev/zero was read until memory ran out.
    void a_file_that_is_not_a_file_is_named_at_once_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loads");     // with a note
        QTest::addColumn<int>("chartExit");  // of --chart
        const auto row = [](const char* name, const char* file, const char* kind, bool loads,
                            int chartExit) {
            QTest::newRow(name) << QString(file) << QString(kind) << loads << chartExit;
        };
        row("a frame that is a FIFO", "000004.png", "FIFO", false, 1);
        row("a frame that is a folder", "000004.png", "folder", false, 1);
        row("a frame that is a device", "000004.png", "device", false, 1);
        // A settings file that cannot be used is a bad argument.
        row("cycles.jsonl a FIFO", "cycles.jsonl", "FIFO", false, 2);
        row("cycles.jsonl a link to /dev/zero", "cycles.jsonl", "device", false, 2);
        row("run.json a FIFO", "run.json", "FIFO", true, 0);
    }

    void a_file_that_is_not_a_file_is_named_at_once()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, loads);
        QFETCH(int, chartExit);
        const QString folder = copyWith(name, kind);
        QVERIFY(!folder.isEmpty());
        std::string problem;
        const auto run = LoadRecordedRun(folder.toStdString(), problem);
        QCOMPARE(run.has_value(), loads);
        const QString said = QString::fromStdString(loads ? run->note : problem);
        QVERIFY2(said.contains(folder + "/" + name) && said.contains("a " + kind),
                 qPrintable(said));

        const TuneRun tuner = RunTuner({folder, "--chart", folder + "/chart.png"});
        QCOMPARE(tuner.exitCode, chartExit);
        QVERIFY2(!tuner.errorLines.isEmpty() && tuner.errorLines[0].contains(folder + "/" + name),
                 qPrintable(tuner.errorLines.join('\n')));
    }
};

QTEST_MAIN(RecordedRunTest)
#include "tst_recorded_run.moc"
