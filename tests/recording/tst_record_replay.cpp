// Recording a run and replaying it without a robot, with the programs as
// users run them: zentrik-track and the real window recording against the
// simulated robot (real processes, a real MJPEG stream, a real controller),
// then zentrik-track replaying the recording with --no-controller and
// deciding exactly as the run did; a run ended by SIGTERM, a folder in the
// way, a disk that holds the writer, a folder named in bytes that are no
// UTF-8, and a disk that fills up; the window's caption.

#include <signal.h>
#include <sys/resource.h>

#include <dirent.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/camera/OpenCvCameraControl.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestController.h"
#include "tests/window/WindowFixture.h"
#include "window/frmProcess.h"

using namespace zentrik;
using namespace zentrik::e2e;
using namespace zentrik::testing;
using zentrik::simtest::SimProcess;

namespace {

// What a replay must reproduce of each cycle.
const QStringList kDecisionKeys = {"direction", "text", "command", "matches", "mean", "target"};

QStringList Track(const SimProcess& sim, const QStringList& more)
{
    return linkArguments(sim.streamUrl(), sim.controllerPort()) +
           QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval", "0"} + more;
}

// The recorded cycles that have a frame: the ones a replay of the frames
// sees, in order.
QList<QJsonObject> FramedLines(const QString& folder)
{
    QList<QJsonObject> framed;
    for (const QJsonObject& line : RecordedLines(folder)) {
        if (line["frame"].isString()) {
            framed << line;
        }
    }
    return framed;
}

// Empty when `replayed` decided as `recorded` did, cycle by cycle.
QString Differences(const QList<QJsonObject>& recorded, const QList<QJsonObject>& replayed)
{
    if (recorded.size() != replayed.size()) {
        return QString("%1 cycles recorded, %2 replayed").arg(recorded.size()).arg(replayed.size());
    }
    QStringList differences;
    for (qsizetype i = 0; i < recorded.size(); ++i) {
        for (const QString& key : kDecisionKeys) {
            if (recorded[i][key] != replayed[i][key]) {
                differences << QString("cycle %1 %2: recorded %3, replayed %4")
                                   .arg(i + 1)
                                   .arg(key, recorded[i][key].toVariant().toString(),
                                        replayed[i][key].toVariant().toString());
            }
        }
    }
    return differences.join("; ");
}

// Replays the recording in `folder` without a robot; its cycles.
QList<QJsonObject> Replay(const QString& folder, const QString& settings)
{
    TrackProcess replay({"--camera", folder + "/%06d.png", "--no-controller", "--settings",
                         settings, "--interval", "0"});
    if (!replay.waitForEnd() || replay.exitCode() != 0) {
        qWarning("the replay failed: %s", qPrintable(replay.transcript()));
        return {};
    }
    return replay.cycles();
}

// What `text` lacks of `facts`, letter case aside; empty when it has them all.
QString Lacks(const QString& text, const QStringList& facts)
{
    QStringList lacking;
    for (const QString& fact : facts) {
        if (!text.contains(fact, Qt::CaseInsensitive)) {
            lacking << "'" + fact + "'";
        }
    }
    return lacking.isEmpty() ? QString() : "lacks " + lacking.join(", ") + ": " + text;
}

// Every frame the lines name is on disk, and no other.
QString FramesAsNamed(const QString& folder)
{
    QStringList named;
    for (const QJsonObject& line : FramedLines(folder)) {
        named << line["frame"].toString();
    }
    const QStringList onDisk = FrameFiles(folder);
    return onDisk == named ? QString()
                           : "named " + named.join(",") + ", on disk " + onDisk.join(",");
}

QProcessEnvironment Offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// The names in `folder` as the file system holds them, sorted.
QList<QByteArray> NamesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* entries = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names << QByteArray(entry->d_name);
            }
        }
        ::closedir(entries);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The one child process of `parent` (the recording's writer), or -1.
pid_t ChildOf(pid_t parent)
{
    QFile children(QString("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    return pids.size() == 1 ? pid_t(pids[0].toInt()) : -1;
}

}  // namespace

class RecordReplayTest : public QObject {
    Q_OBJECT

private slots:
    void a_replay_without_a_robot_decides_as_the_recorded_run_did()
    {
        SimProcess sim({"--start-bearing", "-22"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        TrackProcess run(Track(sim, {"--cycles", "25", "--record", folder}));
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.errorLines(), QStringList());

        // The lines are what zentrik-track printed, and name their frames.
        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), 25);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QString& key : run.cycles()[i].keys()) {
                QCOMPARE(lines[i][key], run.cycles()[i][key]);
            }
        }
        const QList<QJsonObject> recorded = FramedLines(folder);
        QVERIFY(recorded.size() >= 20);  // a grab may fail now and then on a live stream
        QVERIFY2(recorded.first()["command"] == QString("*ROBOT*TL1") &&
                     recorded.first()["sent"].toBool(),
                 "the run started with the target off centre, yet did not turn");

        const QList<QJsonObject> replayed = Replay(folder, folder + "/run.json");
        const QString differences = Differences(recorded, replayed);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
        for (const QJsonObject& cycle : replayed) {
            QCOMPARE(cycle["sent"].toBool(), false);
            QVERIFY(cycle["reply"].isNull());
        }
    }

    void a_run_ended_by_sigterm_leaves_every_frame_its_lines_name()
    {
        SimProcess sim({"--start-bearing", "-15"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        TrackProcess run(Track(sim, {"--record", folder}));
        QVERIFY2(run.waitForCycles(30), qPrintable(run.transcript()));
        run.sendSignal(SIGTERM);
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        QCOMPARE(run.exitCode(), 0);

        // Every cycle it printed, with the frame it names, is on disk.
        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), run.cycles().size());
        const QList<QJsonObject> framed = FramedLines(folder);
        QStringList named;
        for (const QJsonObject& line : framed) {
            named << line["frame"].toString();
        }
        QCOMPARE(FrameFiles(folder), named);
        QCOMPARE(int(RecordedFrames(folder).size()), int(framed.size()));
        QCOMPARE(PartFiles(folder), QStringList());
    }

    void the_cycle_whose_reply_never_came_is_printed_recorded_and_replayed_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("why");  // what its link_error says
        QTest::newRow("the controller hangs up")
            << "hang up" << 1 << QStringList{"closed the connection"};
        QTest::newRow("the controller resets the connection")
            << "reset" << 1 << QStringList{"reset the connection"};
        QTest::newRow("Ctrl-C during the wait") << "stop" << 0 << QStringList{"stopped"};
    }

    void the_cycle_whose_reply_never_came_is_printed_recorded_and_replayed()
    {
        QFETCH(QString, ending);
        QFETCH(int, exitCode);
        QFETCH(QStringList, why);
        // The sim's camera, a controller of our own that answers two turns
        // and takes the third without a word before it goes.
        SimProcess sim({"--start-bearing", "-25"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        TestController controller;
        controller.setAutoReply("OK");
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        std::unique_ptr<TrackProcess> run;
        controller.onCommand = [&](int command) {
            if (command < 3) {
                return;
            }
            controller.setAutoReply({});
            if (ending == "stop") {
                run->sendSignal(SIGINT);
            } else {
                ending == "reset" ? controller.resetClient() : controller.dropClient();
            }
        };
        run =
            std::make_unique<TrackProcess>(linkArguments(sim.streamUrl(), controller.port()) +
                                           QStringList{"--target", "200,40,40", "--tolerance", "40",
                                                       "--interval", "0", "--record", folder});
        QVERIFY2(run->waitForEnd(), qPrintable(run->transcript()));
        QCOMPARE(run->exitCode(), exitCode);
        QCOMPARE(run->errorLines().size(), 1);
        QCOMPARE(controller.commands(), 3);

        // Every cycle whose command went out: on stdout, in cycles.jsonl,
        // with its frame.
        const QList<QJsonObject> printed = run->cycles();
        QCOMPARE(printed.size(), 3);
        const QJsonObject last = printed[2];
        QVERIFY2(last["command"] == QString("*ROBOT*TL1") && last["sent"].toBool() &&
                     last["reply"].isNull() && last["grab"] == QString("ok"),
                 qPrintable(run->transcript()));
        QCOMPARE(Lacks(last["link_error"].toString(), why + QStringList{"*ROBOT*TL1"}), QString());
        QVERIFY(!printed[1].contains("link_error"));
        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), printed.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QString& key : printed[i].keys()) {
                QCOMPARE(lines[i][key], printed[i][key]);
            }
        }
        QCOMPARE(lines[2]["frame"].toString(), QString("000003.png"));
        QCOMPARE(FramesAsNamed(folder), QString());

        // A replay reads those lines back and decides as the run did.
        const QList<QJsonObject> replayed = Replay(folder, folder + "/cycles.jsonl");
        const QString differences = Differences(FramedLines(folder), replayed);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void a_window_cycle_its_link_ended_is_recorded_with_why_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("sent");        // whether the socket took the command
        QTest::addColumn<QStringList>("why");  // what its link_error says
        QTest::newRow("the controller hangs up during the wait")
            << "hang up" << true << QStringList{"no reply", "*ROBOT*TL1", "closed the connection"};
        QTest::newRow("the send on a link already down")
            << "down" << false << QStringList{"send data", "closed the connection"};
        QTest::newRow("the window closes during the wait")
            << "close" << true << QStringList{"window closed", "*ROBOT*TL1"};
    }

    void a_window_cycle_its_link_ended_is_recorded_with_why()
    {
        QFETCH(QString, ending);
        QFETCH(bool, sent);
        QFETCH(QStringList, why);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        {
            WindowFixture f;
            f.controller.setAutoReply("OK");
            f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
            f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
            f.setTarget("255", "255", "255", "0");  // nothing matches: the search turn
            StderrCapture errors;
            f.window->startRecording(folder.toStdString(), "test frames");
            f.clickBeginWork();  // answered
            f.controller.setAutoReply({});
            if (ending == "down") {
                f.controller.dropClient();
                QTRY_COMPARE(errors.lines().size(), 1);  // the window has seen it go
            } else {
                WhenThen([&] { return f.controller.commands() == 2; },
                         [&] {
                             ending == "close" ? void(f.window->close())
                                               : f.controller.dropClient();
                         });
            }
            f.clickBeginWork();
        }  // closing the window writes what is queued

        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0]["reply"] == QString("OK") && !lines[0].contains("link_error"));
        const QJsonObject cut = lines[1];
        const QString context = QJsonDocument(cut).toJson(QJsonDocument::Compact);
        QVERIFY2(cut["command"] == QString("*ROBOT*TL1") && cut["sent"].toBool() == sent &&
                     cut["reply"].isNull() && cut["direction"].toInt() == -10,
                 qPrintable(context));
        QCOMPARE(Lacks(cut["link_error"].toString(), why), QString());
        QCOMPARE(cut["frame"].toString(), QString("000002.png"));
        QCOMPARE(FramesAsNamed(folder), QString());
    }

    // Refused before the camera opens or a command is sent, by both
    // programs: a run without the recording asked for is no run.
    void a_folder_in_the_way_is_an_option_error_before_any_command_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("named");  // what the line must say is in the way
        for (const QString program : {"zentrik-track", "zentrik"}) {
            QTest::addRow("%s, the user's frame and a link named as a part file",
                          qPrintable(program))
                << program << "own"
                << "000002.png";
            QTest::addRow("%s, a folder under a plain file", qPrintable(program))
                << program << "file/run"
                << "cannot make the folder";
        }
    }

    void a_folder_in_the_way_is_an_option_error_before_any_command()
    {
        QFETCH(QString, program);
        QFETCH(QString, inside);
        QFETCH(QString, named);
        SimProcess sim({"--verbose"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath("own"));
        QVERIFY(WriteBytes(scratch.filePath("file"), "the user's"));
        QVERIFY(WriteBytes(scratch.filePath("outside"), "the user's"));
        QVERIFY(WriteBytes(scratch.filePath("own/000002.png"), "the user's"));
        QVERIFY(QFile::link(scratch.filePath("outside"), scratch.filePath("own/000003.png.part")));
        const QString folder = scratch.filePath(inside);

        QProcess run;
        run.setProcessEnvironment(Offscreen());
        if (program == "zentrik") {
            run.start(ZENTRIK_WINDOW_EXECUTABLE,
                      {"--camera", sim.streamUrl(), "--host", "127.0.0.1", "--port",
                       QString::number(sim.controllerPort()), "--timer", "--record", folder});
        } else {
            run.start(ZENTRIK_TRACK_EXECUTABLE, Track(sim, {"--record", folder}));
        }
        QVERIFY(run.waitForFinished(kSafetyMs));
        QCOMPARE(run.exitCode(), 2);
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
        // Its own lines: Qt may warn of the environment too.
        const QStringList said = QString::fromLocal8Bit(run.readAllStandardError())
                                     .split('\n', Qt::SkipEmptyParts)
                                     .filter(QRegularExpression("^" + program + ": "));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(program + ": --record " + folder) && said[0].contains(named),
                 qPrintable(said[0]));
        QCOMPARE(ReadBytes(scratch.filePath("own/000002.png")), QByteArray("the user's"));
        QCOMPARE(ReadBytes(scratch.filePath("outside")), QByteArray("the user's"));
        QVERIFY2(!sim.errorOutput().contains("command"), qPrintable(sim.errorOutput()));
    }

    // The writer held (stopped, as a stalled disk leaves it): the cycles go
    // on; a stop waits for it no more than 2 s and says what was lost, and
    // a second Ctrl-C ends the program at once.
    void a_held_disk_holds_neither_the_cycles_nor_the_end_data()
    {
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<int>("status");
        QTest::newRow("one Ctrl-C") << 1 << 0;
        QTest::newRow("a second Ctrl-C") << 2 << 128 + SIGINT;
    }

    void a_held_disk_holds_neither_the_cycles_nor_the_end()
    {
        QFETCH(int, interrupts);
        QFETCH(int, status);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        TrackProcess run(Track(sim, {"--record", folder}));
        QVERIFY2(run.waitForCycles(5), qPrintable(run.transcript()));
        const pid_t writer = ChildOf(pid_t(run.processId()));
        QVERIFY(writer > 0);
        QCOMPARE(::kill(writer, SIGSTOP), 0);
        const auto held = run.cycles().size();
        QVERIFY2(run.waitForCycles(int(held) + 20), qPrintable(run.transcript()));
        run.sendSignal(SIGINT);
        if (interrupts == 2) {
            // Sent once the first is seen to wait: two at once would be one.
            QTRY_VERIFY_WITH_TIMEOUT(!run.errorLines().filter("Ctrl-C again").isEmpty(), kSafetyMs);
            run.sendSignal(SIGINT);
        }
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        ::kill(writer, SIGKILL);  // left to its disk by a second Ctrl-C
        QCOMPARE(run.exitCode(), status);
        const QStringList lost = run.errorLines().filter("not written");
        QVERIFY2(run.errorLines().filter("waiting up to 2 s").size() == 1,
                 qPrintable(run.transcript()));
        if (interrupts == 1) {
            QCOMPARE(lost.size(), 1);
            QVERIFY2(lost[0].contains(folder), qPrintable(lost[0]));
        } else {
            QCOMPARE(lost, QStringList());
        }
    }

    // A name that is no valid UTF-8 is the folder it names, byte for byte.
    void a_folder_named_in_bytes_that_are_no_utf8_is_used_as_given()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        QProcess run;
        QProcessEnvironment environment = Offscreen();
        environment.insert("SCRATCH", scratch.path());
        run.setProcessEnvironment(environment);
        // The folder's bytes come from the shell: Qt would pass UTF-8.
        const QString command =
            R"sh(exec "$0" "$@" --record "$(printf '%s/\377\376' "$SCRATCH")")sh";
        run.start("/bin/sh", QStringList{"-c", command, ZENTRIK_TRACK_EXECUTABLE} +
                                 Track(sim, {"--cycles", "2"}));
        QVERIFY(run.waitForFinished(kSafetyMs));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        const QByteArray root = QFile::encodeName(scratch.path());
        QCOMPARE(NamesIn(root), QList<QByteArray>{"\xff\xfe"});
        QCOMPARE(NamesIn(root + "/\xff\xfe"),
                 (QList<QByteArray>{"000001.png", "000002.png", "cycles.jsonl", "run.json"}));
    }

    void a_disk_that_fills_up_stops_the_recording_and_the_tracking_goes_on()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        // Files may grow to 1 KiB: run.json fits, no frame does. Past the
        // limit a write fails with EFBIG, as on a full disk with ENOSPC.
        TrackProcess run(Track(sim, {"--cycles", "6", "--record", folder}), [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.cycles().size(), 6);
        const QStringList said = run.errorLines();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("stopped") && said[0].contains("000001.png") &&
                     said[0].contains("tracking goes on"),
                 qPrintable(said[0]));
        QCOMPARE(FrameFiles(folder), QStringList());
        QCOMPARE(PartFiles(folder), QStringList());
        QCOMPARE(RecordedLines(folder).size(), 0);
    }

    void a_window_recording_replays_exactly_with_what_each_cycle_read()
    {
        SimProcess sim({"--start-bearing", "-20"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        {
            OpenCvCameraControl camera(CameraSource::parse(sim.streamUrl().toStdString()));
            frmProcess::Options options;
            options.controllerPort = sim.controllerPort();
            options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
            frmProcess window(camera, nullptr, options);
            QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(window.backColor(), kConnectedGreen, kSafetyMs);
            window.RED->setText("200");
            window.GREEN->setText("40");
            window.BLUE->setText("40");
            window.BUF->setText("40");
            window.startRecording(folder.toStdString(), "the sim's stream");
            QVERIFY(window.recording());
            for (int cycle = 1; cycle <= 12; ++cycle) {
                // The operator between cycles: a colour typed in, a
                // tolerance changed.
                if (cycle == 5) {
                    window.RED->setText("230");
                }
                if (cycle == 8) {
                    window.BUF->setText("25");
                }
                QTest::mouseClick(window.cmdBegin, Qt::LeftButton);
            }
        }  // closing the window writes what is queued

        const QList<QJsonObject> recorded = FramedLines(folder);
        QVERIFY(recorded.size() >= 10);
        QVERIFY(RecordedLines(folder)[7]["read_tolerance"].toInt() == 25);
        const QList<QJsonObject> replayed = Replay(folder, folder + "/cycles.jsonl");
        const QString differences = Differences(recorded, replayed);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void the_caption_says_the_window_records_until_the_recording_stops()
    {
        WindowFixture fixture;
        fixture.controller.setAutoReply("OK");
        fixture.addBlockFrame(80);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        const QRect layout = fixture.window->geometry();
        fixture.window->startRecording(folder.toStdString(), "test frames");
        QCOMPARE(fixture.window->windowTitle(), "Zentrik - recording to " + folder);
        fixture.clickBeginWork();
        QTRY_COMPARE(FrameFiles(folder), QStringList({"000001.png"}));

        StderrCapture stderrLines;
        QVERIFY(QDir(folder).removeRecursively());  // the folder taken away
        fixture.clickBeginWork();
        QTRY_COMPARE(fixture.window->windowTitle(), QString("Zentrik"));
        QVERIFY(!fixture.window->recording());
        fixture.clickBeginWork();  // the window goes on, and says nothing more
        QCOMPARE(stderrLines.lines().size(), 1);
        QVERIFY2(stderrLines.lines()[0].contains("stopped"), qPrintable(stderrLines.text()));
        QCOMPARE(fixture.window->geometry(), layout);
    }
};

QTEST_MAIN(RecordReplayTest)
#include "tst_record_replay.moc"
