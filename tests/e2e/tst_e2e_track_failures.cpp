// zentrik-track when its parts fail, as separate processes on loopback: a
// controller that hangs up mid-run, a controller or a camera that cannot be
// reached: each ends with status 1 and one line on stderr that names what
// failed, and every cycle reported before it is intact. A camera that stops
// delivering ends nothing, but no cycle without a picture turns the robot.

#include <QFile>
#include <QJsonDocument>
#include <QtTest>
#include <csignal>

#include "tests/e2e/TrackProcess.h"
#include "tests/platform/camera/MjpegServer.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestController.h"

using namespace zentrik::e2e;
using zentrik::simtest::SimProcess;
using zentrik::testing::MjpegServer;
using zentrik::testing::TestController;

class TrackFailuresTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void a_controller_that_hangs_up_ends_the_run_with_one_line_data()
    {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("answered");  // the cycles whose reply came
        // Whether a cycle whose command went out before the hang-up was
        // noticed follows them: "yes", "no", or "either", as the race goes.
        QTest::addColumn<QString>("cutShort");
        QTest::newRow("after answering the second turn")
            << QStringList{"--close-after", "2"} << "0" << 2 << "either";
        QTest::newRow("after answering the second turn, in the pause between cycles")
            << QStringList{"--close-after", "2"} << "1000" << 2 << "no";
        QTest::newRow("while the tracker waits for the reply")
            << QStringList{"--no-reply", "--close-after", "1"} << "0" << 0 << "yes";
    }

    void a_controller_that_hangs_up_ends_the_run_with_one_line()
    {
        QFETCH(QStringList, simOptions);
        QFETCH(QString, interval);
        QFETCH(int, answered);
        QFETCH(QString, cutShort);
        // 25 degrees off centre: every cycle until the hang-up turns.
        SimProcess sim(QStringList{"--start-bearing", "-25"} + simOptions);
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        TrackProcess track(linkArguments(sim.streamUrl(), sim.controllerPort()) +
                           QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval",
                                       interval, "--cycles", "20"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 1);
        QCOMPARE(track.malformedLines(), QStringList());
        const qsizetype printed = track.cycles().size();
        QVERIFY2(printed == answered + (cutShort == "yes" ? 1 : 0) ||
                     (cutShort == "either" && printed == answered + 1),
                 qPrintable(track.transcript()));
        // A hang-up, whenever it is noticed, is said alike: what happened,
        // and no advice that only the window can follow. A command written
        // after the controller closed makes its kernel answer with a reset,
        // so either is what happened.
        const QString endpoint = QString("127.0.0.1:%1").arg(sim.controllerPort());
        const auto saysHangUp = [&](const QString& text) {
            return text.contains(endpoint) && text.contains("controller") &&
                   (text.contains("closed the connection") ||
                    text.contains("reset the connection")) &&
                   !text.contains("Re-Connect");
        };
        for (int i = 0; i < printed; ++i) {
            const QJsonObject cycle = track.cycles()[i];
            const QString context = QJsonDocument(cycle).toJson(QJsonDocument::Compact);
            QCOMPARE(cycle["cycle"].toInt(), i + 1);
            QCOMPARE(cycle["command"].toString(), QString("*ROBOT*TL1"));
            QCOMPARE(cycle["grab"].toString(), QString("ok"));
            if (i < answered) {
                QVERIFY2(
                    cycle["reply"].toString().startsWith("OK TL") && !cycle.contains("link_error"),
                    qPrintable(context));
            } else {
                // The cycle whose command went out: no reply, and why.
                QVERIFY2(cycle["reply"].isNull() && saysHangUp(cycle["link_error"].toString()),
                         qPrintable(context));
            }
        }
        const QStringList errors = track.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("zentrik-track: ") && saysHangUp(errors[0]),
                 qPrintable(errors[0]));
    }

    void a_camera_that_stops_delivering_turns_the_robot_no_more()
    {
        // Three frames (FFmpeg reads some of them opening the stream), then a
        // silent connection: the camera stalled. No frame matches the
        // target, so each cycle with a picture makes the search turn.
        MjpegServer::Options stalling = MjpegServer::ofColour({0, 0, 200});
        stalling.lastPart = 3;
        MjpegServer camera(stalling);
        TestController controller;
        controller.setAutoReply("OK");

        TrackProcess track(linkArguments(camera.url(), controller.port()) +
                           QStringList{"--interval", "0", "--cycles", "5"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QVERIFY2(track.exitCode() == 0, qPrintable(track.transcript()));
        QCOMPARE(track.malformedLines(), QStringList());
        QCOMPARE(track.cycles().size(), 5);
        int withPicture = 0;
        for (const QJsonObject& cycle : track.cycles()) {
            const QString context = QJsonDocument(cycle).toJson(QJsonDocument::Compact);
            if (cycle["grab"].toString() == "ok") {
                // Pictures come first, then none: the stream never returns.
                QVERIFY2(withPicture == cycle["cycle"].toInt() - 1, qPrintable(context));
                QVERIFY2(
                    !cycle.contains("grab_error") && cycle["command"].toString() == "*ROBOT*TL1",
                    qPrintable(context));
                ++withPicture;
                continue;
            }
            QVERIFY2(cycle["grab"].toString() == "failed" &&
                         !cycle["grab_error"].toString().isEmpty() && cycle["direction"].isNull() &&
                         cycle["command"].isNull() && cycle["text"].toString() == "No Picture" &&
                         cycle["matches"].toInt() == 0,
                     qPrintable(context));
            QCOMPARE(cycle["target"], track.cycles()[0]["target"]);  // unchanged
        }
        QVERIFY2(withPicture >= 1 && withPicture <= 3, qPrintable(track.transcript()));
        // Exactly one turn per cycle that had a picture, none for the others.
        QCOMPARE(controller.commands(), withPicture);
        // Each cause once, as it changes, not once per cycle.
        const QStringList errors = track.errorLines();
        QVERIFY2(!errors.isEmpty() && errors.size() < 5 - withPicture + 1,
                 qPrintable(track.transcript()));
        for (const QString& line : errors) {
            QVERIFY2(line.startsWith("zentrik-track: grab: "), qPrintable(line));
        }
    }

    void cycles_without_a_picture_stay_2_s_apart_when_the_stream_is_lost()
    {
        // The stream falls silent: grabs first wait out 2 s each, then the
        // stream is lost while one waits, and every grab after fails at once.
        MjpegServer::Options stalling = MjpegServer::ofColour({0, 0, 200});
        stalling.lastPart = 3;
        MjpegServer camera(stalling);
        TestController controller;
        controller.setAutoReply("OK");

        TrackProcess track(linkArguments(camera.url(), controller.port()) +
                           QStringList{"--interval", "0", "--cycles", "6"});
        QVERIFY2(track.waitForCycles(6), qPrintable(track.transcript()));
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        const QList<QJsonObject>& cycles = track.cycles();
        QCOMPARE(cycles.size(), 6);
        bool lossSeen = false;
        for (int i = 1; i < cycles.size(); ++i) {
            if (cycles[i - 1]["grab"].toString() != "failed") {
                continue;
            }
            lossSeen = lossSeen || cycles[i]["grab_error"].toString().contains("lost");
            const qint64 gap = track.arrivalsMs()[i] - track.arrivalsMs()[i - 1];
            // A little short of 2 s for the pipe: a line may come late, never early.
            QVERIFY2(gap >= 1900, qPrintable(QString("cycles %1 and %2 came %3 ms apart\n%4")
                                                 .arg(i)
                                                 .arg(i + 1)
                                                 .arg(gap)
                                                 .arg(track.transcript())));
        }
        QVERIFY2(lossSeen, qPrintable(track.transcript()));
    }

    void a_flood_from_the_controller_is_kept_to_its_newest_mebibyte_and_counted()
    {
        // The target centred: no cycle waits, the flood comes unprompted.
        SimProcess sim({"--start-bearing", "0"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        TestController controller;
        const qint64 flood = 20 << 20;
        zentrik::testing::WhenThen([&] { return controller.hasClient(); },
                                   [&] { controller.send(QByteArray(flood, 'x')); });

        TrackProcess track(
            linkArguments(sim.streamUrl(), controller.port()) +
            QStringList{"--target", "220,40,40", "--tolerance", "40", "--interval", "100"});
        const auto accounted = [&] {
            qint64 bytes = 0;
            for (const QJsonObject& cycle : track.cycles()) {
                bytes +=
                    cycle["reply"].toString().size() + qint64(cycle["reply_dropped"].toDouble());
            }
            return bytes;
        };
        QVERIFY2(QTest::qWaitFor([&] { return accounted() >= flood; }, kSafetyMs),
                 qPrintable(QString("%1 of %2 bytes reported").arg(accounted()).arg(flood)));
        track.sendSignal(SIGINT);
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(accounted(), flood);  // every byte: kept or counted, none twice
        for (const QJsonObject& cycle : track.cycles()) {
            QVERIFY(cycle["reply"].toString().size() <= 1 << 20);
            QVERIFY(!cycle.contains("reply_base64"));
        }
    }

    void a_controller_that_cannot_be_reached_ends_it_with_one_line()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        const quint16 nobody = closedPort();

        TrackProcess track(linkArguments(sim.streamUrl(), nobody) + QStringList{"--cycles", "3"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 1);
        QCOMPARE(track.cycles().size(), 0);
        const QStringList errors = track.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QString("127.0.0.1:%1").arg(nobody)) &&
                     errors[0].contains("--controller"),
                 qPrintable(errors[0]));
    }

    void a_camera_that_cannot_be_opened_ends_it_with_one_line_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("named");  // what the line must name

        const QString notAVideo = dir_.filePath("notes.avi");
        QFile notes(notAVideo);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("these are notes, not frames\n");
        notes.close();
        const QString stream = QString("http://127.0.0.1:%1/stream.mjpg").arg(closedPort());

        QTest::newRow("stream on a closed port") << stream << stream;
        QTest::newRow("video file that does not exist")
            << dir_.filePath("missing.avi") << "missing.avi";
        QTest::newRow("file that is not a video") << notAVideo << "notes.avi";
        QTest::newRow("image sequence without frames")
            << dir_.filePath("empty/%03d.png") << "empty/%03d.png";
    }

    void a_camera_that_cannot_be_opened_ends_it_with_one_line()
    {
        QFETCH(QString, source);
        QFETCH(QString, named);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        TrackProcess track({"--camera", source, "--controller",
                            QString("127.0.0.1:%1").arg(sim.controllerPort()), "--cycles", "3"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 1);
        QCOMPARE(track.cycles().size(), 0);
        // One line: nothing from OpenCV or FFmpeg beside the program's own.
        const QStringList errors = track.errorLines();
        QVERIFY2(errors.size() == 1, qPrintable(track.transcript()));
        QVERIFY2(errors[0].startsWith("zentrik-track: ") && errors[0].contains(named) &&
                     errors[0].contains("--camera"),
                 qPrintable(errors[0]));
    }
};

QTEST_GUILESS_MAIN(TrackFailuresTest)
#include "tst_e2e_track_failures.moc"
