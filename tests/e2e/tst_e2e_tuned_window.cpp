// From the tuner to the robot: a recording tuned in the real tuner, its
// settings saved as the user saves them, and the built window started from
// them against a controller on 127.0.0.1. Its first cycle must scan with
// what was tuned (the command line's own values winning) and decide, and
// send, what the tuner showed for that frame.

#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/e2e/TrackProcess.h"
#include "tests/recording/MadeRecording.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/support/TestController.h"
#include "tracking/modImageProcess.h"
#include "tune/RecordedRun.h"
#include "tune/TuneWindow.h"

using namespace zentrik;
using modImageProcess::ScanTarget;

Q_DECLARE_METATYPE(ScanTarget)

namespace {

QJsonArray Channels(const ScanTarget& target)
{
    return {target.red, target.green, target.blue};
}

}  // namespace

class TunedWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString recording_;

private slots:
    void initTestCase()
    {
        // A blue bar left of the centre, recorded looking for red: the
        // recorded settings see nothing there, the tuned ones see the bar.
        recording_ = scratch_.filePath("run");
        const QString made = testing::RecordSteppingBar(recording_, 4);
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    void the_window_started_from_tuned_settings_decides_as_the_tuner_showed_data()
    {
        QTest::addColumn<QStringList>("more");  // on the window's command line
        QTest::addColumn<ScanTarget>("scanned");
        const ScanTarget tuned{40, 40, 200, 30};
        QTest::newRow("the tuned run.json") << QStringList{} << tuned;
        QTest::newRow("--tolerance wins over it")
            << QStringList{"--tolerance", "12"} << ScanTarget{40, 40, 200, 12};
        QTest::newRow("--target wins over it")
            << QStringList{"--target", "60,50,190"} << ScanTarget{60, 50, 190, 30};
    }

    void the_window_started_from_tuned_settings_decides_as_the_tuner_showed()
    {
        QFETCH(QStringList, more);
        QFETCH(ScanTarget, scanned);
        std::string problem;
        const auto run = tune::LoadRecordedRun(recording_.toStdString(), problem);
        QVERIFY2(run, problem.c_str());
        tune::TuneWindow tuner(*run);
        tuner.show();
        tuner.setSettings({40, 40, 200, 30});
        const QString saved =
            scratch_.filePath(QString("tuned-%1.json").arg(QTest::currentDataTag()));
        problem = tuner.saveSettings(saved);
        QVERIFY2(problem.empty(), problem.c_str());
        // What the tuner shows for the first frame at what the window is to
        // scan with.
        tuner.setSettings(scanned);
        tuner.timeline->setValue(tuner.timeline->minimum());
        QVERIFY(tuner.shown());
        const modImageProcess::FrameDecision& shown = (*tuner.shown()->cycles)[0].decision;
        const char* const command = modImageProcess::DirectionCommand(shown.direction);
        QVERIFY2(command, "the tuned settings must turn on the first frame, to be sent");
        const QString text =
            QString::fromStdString(modImageProcess::DirectionText(shown.direction));
        QVERIFY2(tuner.cycleText->text().contains(text + " (" + command + ")"),
                 qPrintable(tuner.cycleText->text()));

        testing::TestController controller;
        controller.setAutoReply("OK");
        const QString steered =
            scratch_.filePath(QString("steered-%1").arg(QTest::currentDataTag()));
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(
            ZENTRIK_WINDOW_EXECUTABLE,
            QStringList{"-platform", "offscreen", "--camera", recording_ + "/%06d.png", "--host",
                        "127.0.0.1", "--port", QString::number(controller.port()), "--settings",
                        saved, "--record", steered, "--timer"} +
                more);
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            controller.commands() >= 1 || window.state() == QProcess::NotRunning, e2e::kSafetyMs);
        window.terminate();
        QVERIFY(window.waitForFinished(e2e::kSafetyMs));
        QCOMPARE(controller.received().left(10), QByteArray(command));

        const QList<QJsonObject> lines = testing::RecordedLines(steered);
        QVERIFY(!lines.isEmpty());
        const QJsonObject& first = lines.first();
        QCOMPARE(first["read_target"].toArray(), Channels(scanned));
        QCOMPARE(first["read_tolerance"].toInt(), scanned.tolerance);
        QCOMPARE(first["direction"].toInt(), int(shown.direction));
        QCOMPARE(first["text"].toString(), text);
        QCOMPARE(first["command"].toString(), QString(command));
        QCOMPARE(first["matches"].toInteger(), shown.matches);
        QCOMPARE(first["target"].toArray(), Channels(shown.next));
    }
};

QTEST_MAIN(TunedWindowTest)
#include "tst_e2e_tuned_window.moc"
