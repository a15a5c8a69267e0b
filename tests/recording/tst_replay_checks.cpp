// zentrik-track replaying a recording as users run it, on a recording it
// made itself: settings files that are not files, or whose numbers a run
// must not take, end it with 2 before any cycle; numbers a window's fields
// held replay as recorded without a controller; and a frame that is gone,
// or is a folder, a FIFO or a device, ends the replay with 1, named.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "tests/e2e/TrackProcess.h"
#include "tests/recording/MadeRecording.h"
#include "tests/support/ErrorFacts.h"

using namespace zentrik::e2e;
using namespace zentrik::testing;

namespace {

constexpr int kFrames = 6;
constexpr int kFramePixels = 160 * 120;

// Changes a recording's folder: takes its path, false when it cannot.
using Change = std::function<bool(const QString& folder)>;

// cycles.jsonl with `cycle`'s read_tolerance set to `tolerance`.
Change ToleranceOnCycle(int cycle, int tolerance)
{
    return [=](const QString& folder) {
        QFile file(folder + "/cycles.jsonl");
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QByteArray& line = lines[cycle - 1];
        const qsizetype at = line.indexOf("\"read_tolerance\":");
        const qsizetype end =
            line.indexOf(',', at) < 0 ? line.indexOf('}', at) : line.indexOf(',', at);
        if (at < 0 || end < 0) {
            return false;
        }
        line.replace(at, end - at, "\"read_tolerance\": " + QByteArray::number(tolerance));
        return WriteFileText(folder + "/cycles.jsonl", lines.join('\n'));
    };
}

// The file `name` in the folder, removed and made into something else by `make`.
Change Replace(const QString& name, const std::function<bool(const QString& path)>& make)
{
    return [=](const QString& folder) {
        const QString path = folder + "/" + name;
        return QFile::remove(path) && make(path);
    };
}

bool MakeNothing(const QString&)
{
    return true;
}
bool MakeFolder(const QString& path)
{
    return QDir().mkdir(path);
}
bool MakeFifo(const QString& path)
{
    return mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
}
bool MakeDevice(const QString& path)
{
    return QFile::link("/dev/zero", path);
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class ReplayChecksTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString recording_;
    int copies_ = 0;

    // A fresh copy of the recording, changed by `change`; empty on failure.
    QString changedCopy(const Change& change)
    {
        const QString folder = scratch_.filePath(QString("copy%1").arg(++copies_));
        return CopyRecording(recording_, folder) && change(folder) ? folder : QString();
    }

private slots:
    void initTestCase()
    {
        recording_ = scratch_.filePath("run");
        const QString failure = RecordSteppingBar(recording_, kFrames);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A link to /dev/zero was read to 4 GB; a FIFO hung it for ever; the
    // numbers were taken, and every cycle turned left.
    void settings_a_run_must_not_take_end_it_with_2_naming_the_file_data()
    {
        QTest::addColumn<QString>("settings");  // in the recording
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("more");  // arguments
        QTest::addColumn<QStringList>("cause");
        const QStringList noController{"--no-controller"};
        const QStringList controller{"--controller", "127.0.0.1:" + QString::number(closedPort())};
        QTest::newRow("run.json a link to /dev/zero")
            << "run.json" << Replace("run.json", MakeDevice) << noController
            << QStringList{"run.json", "a device"};
        QTest::newRow("cycles.jsonl a FIFO nothing writes to")
            << "cycles.jsonl" << Replace("cycles.jsonl", MakeFifo) << noController
            << QStringList{"cycles.jsonl", "a FIFO"};
        QTest::newRow("run.json beside a cycles.jsonl that is a FIFO")
            << "run.json" << Replace("cycles.jsonl", MakeFifo) << noController
            << QStringList{"cycles.jsonl", "a FIFO"};
        QTest::newRow("run.json with channels out of range")
            << "run.json" << Change([](const QString& folder) {
                   return WriteFileText(folder + "/run.json",
                                        R"({"target":[300,-5,999],"tolerance":-1})");
               })
            << noController << QStringList{"run.json", "target"};
        QTest::newRow("cycles.jsonl with a tolerance of 300, with a controller")
            << "cycles.jsonl" << ToleranceOnCycle(2, 300) << controller
            << QStringList{"cycles.jsonl line 2", "read_tolerance", "300"};
    }

    void settings_a_run_must_not_take_end_it_with_2_naming_the_file()
    {
        QFETCH(QString, settings);
        QFETCH(Change, change);
        QFETCH(QStringList, more);
        QFETCH(QStringList, cause);
        const QString folder = changedCopy(change);
        QVERIFY(!folder.isEmpty());
        TrackProcess replay(QStringList{"--camera", folder + "/%06d.png", "--settings",
                                        folder + "/" + settings, "--interval", "0"} +
                            more);
        QVERIFY2(replay.waitForEnd(), qPrintable(replay.transcript()));
        QCOMPARE(replay.exitCode(), 2);
        QVERIFY(replay.cycles().isEmpty());
        QCOMPARE(replay.errorLines().size(), 1);
        QCOMPARE(Lacking(replay.errorLines()[0], "zentrik-track: --settings", cause), QString());
    }

    // A window's field may hold 300, and its replay scans with it.
    void numbers_beyond_255_replay_as_recorded_without_a_controller()
    {
        const QString folder = changedCopy(ToleranceOnCycle(2, 300));
        QVERIFY(!folder.isEmpty());
        TrackProcess replay({"--camera", folder + "/%06d.png", "--no-controller", "--settings",
                             folder + "/cycles.jsonl", "--interval", "0"});
        QVERIFY2(replay.waitForEnd(), qPrintable(replay.transcript()));
        QCOMPARE(replay.exitCode(), 0);
        QCOMPARE(replay.cycles().size(), kFrames);
        QCOMPARE(replay.cycles()[1]["matches"].toInt(), kFramePixels);  // every pixel within 300
        QVERIFY(replay.cycles()[2]["matches"].toInt() < kFramePixels);
    }

    // It replayed 3 of 6 cycles and ended with 0, as if the run were whole.
    void a_frame_gone_ends_the_replay_with_1_naming_it_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("cause");
        for (const char* settings : {"cycles.jsonl", "run.json"}) {
            QTest::addRow("%s, the frame removed", settings)
                << settings << Replace("000004.png", MakeNothing)
                << QStringList{"frame 4 of the 6", "cycles.jsonl", "missing", "000004.png"};
            QTest::addRow("%s, the frame a folder", settings)
                << settings << Replace("000004.png", MakeFolder)
                << QStringList{"000004.png", "a folder"};
            QTest::addRow("%s, the frame a FIFO", settings)
                << settings << Replace("000004.png", MakeFifo)
                << QStringList{"000004.png", "a FIFO"};
            QTest::addRow("%s, the frame a link to a device", settings)
                << settings << Replace("000004.png", MakeDevice)
                << QStringList{"000004.png", "a device"};
        }
    }

    void a_frame_gone_ends_the_replay_with_1_naming_it()
    {
        QFETCH(QString, settings);
        QFETCH(Change, change);
        QFETCH(QStringList, cause);
        const QString folder = changedCopy(change);
        QVERIFY(!folder.isEmpty());
        TrackProcess replay({"--camera", folder + "/%06d.png", "--no-controller", "--settings",
                             folder + "/" + settings, "--interval", "0"});
        QVERIFY2(replay.waitForEnd(), qPrintable(replay.transcript()));
        QCOMPARE(replay.exitCode(), 1);
        QCOMPARE(replay.cycles().size(), 3);
        QCOMPARE(replay.errorLines().size(), 1);
        QCOMPARE(Lacking(replay.errorLines()[0], "zentrik-track", cause), QString());
    }
};

QTEST_GUILESS_MAIN(ReplayChecksTest)
#include "tst_replay_checks.moc"
