// zentrik-track steering the simulated robot, both as separate processes on
// loopback: it turns towards a target seen off centre and holds it there,
// and it keeps the target while the target's colour drifts.

#include <QJsonArray>
#include <QtTest>
#include <algorithm>
#include <cstdlib>

#include "tests/e2e/TrackProcess.h"
#include "tests/sim/SimProcess.h"

using namespace zentrik::e2e;
using zentrik::simtest::SimProcess;

namespace {

// A turn moves the sim's target about one band (4 of 60 degrees over 160 px,
// bands 10 px wide), so 25 degrees off centre takes about six turns.
constexpr int kMostCyclesToConverge = 15;
constexpr int kCyclesHeldAfterwards = 10;

}  // namespace

class TrackSteeringTest : public QObject {
    Q_OBJECT

private slots:
    void turns_towards_an_off_centre_target_and_then_holds_it_data()
    {
        QTest::addColumn<QString>("startBearing");
        QTest::addColumn<QString>("turn");      // the command's two letters
        QTest::addColumn<QString>("turnText");  // the decision as shown
        QTest::newRow("target 25 degrees left") << "-25"
                                                << "TL"
                                                << "Turn Left:";
        QTest::newRow("target 25 degrees right") << "25"
                                                 << "TR"
                                                 << "Turn Right:";
    }

    void turns_towards_an_off_centre_target_and_then_holds_it()
    {
        QFETCH(QString, startBearing);
        QFETCH(QString, turn);
        QFETCH(QString, turnText);
        SimProcess sim({"--start-bearing", startBearing});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        const int cycles = kMostCyclesToConverge + kCyclesHeldAfterwards;
        TrackProcess track(linkArguments(sim.streamUrl(), sim.controllerPort()) +
                           QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval",
                                       "0", "--cycles", QString::number(cycles)});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(track.malformedLines(), QStringList());
        QCOMPARE(track.cycles().size(), cycles);

        qsizetype converged = -1;
        for (qsizetype i = 0; i < track.cycles().size(); ++i) {
            const QJsonObject cycle = track.cycles()[i];
            const QString context =
                QString("cycle %1: %2").arg(i + 1).arg(cycle["text"].toString());
            QVERIFY2(cycle["matches"].toInt() > 0, qPrintable(context));
            if (cycle["text"].toString().startsWith("Remain Course:")) {
                converged = converged < 0 ? i : converged;
                QVERIFY2(cycle["command"].isNull(), qPrintable(context));
                continue;
            }
            // Once centred it stays: no turn after the first "Remain Course:".
            QVERIFY2(converged < 0, qPrintable(context + " after holding the target"));
            QVERIFY2(cycle["text"].toString().startsWith(turnText), qPrintable(context));
            QCOMPARE(cycle["command"].toString(), "*ROBOT*" + turn + "1");
            QVERIFY2(cycle["reply"].toString().startsWith("OK " + turn + " heading "),
                     qPrintable(context + ", reply " + cycle["reply"].toString()));
        }
        QVERIFY2(converged >= 1, "the target started off centre, yet no turn was needed");
        QVERIFY2(converged >= 0 && converged < kMostCyclesToConverge,
                 qPrintable(QString("first \"Remain Course:\" at cycle %1").arg(converged + 1)));
    }

    void follows_a_target_whose_colour_drifts_by_60_levels()
    {
        // The target drifts by up to 60 levels per channel, a full period
        // every 2 s, in front of black. The tolerance lets the first frame
        // match whatever the phase then; the target must then follow the
        // colour for the rest of the run.
        SimProcess sim({"--start-bearing", "0", "--target-colour", "128,128,128", "--background",
                        "0,0,0", "--drift", "60", "--drift-period", "2"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        // Each grab takes a frame newer than the last, 20 a second: 120
        // cycles span at least three periods.
        TrackProcess track(linkArguments(sim.streamUrl(), sim.controllerPort()) +
                           QStringList{"--target", "128,128,128", "--tolerance", "70", "--interval",
                                       "0", "--cycles", "120"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(track.malformedLines(), QStringList());
        QCOMPARE(track.cycles().size(), 120);

        const QJsonArray first = track.cycles().front()["target"].toArray();
        int farthest[3] = {0, 0, 0};
        for (const QJsonObject& cycle : track.cycles()) {
            QVERIFY2(
                cycle["matches"].toInt() > 0,
                qPrintable(QString("lost the target in cycle %1").arg(cycle["cycle"].toInt())));
            const QJsonArray target = cycle["target"].toArray();
            const QJsonArray mean = cycle["mean"].toArray();
            for (int c = 0; c < 3; ++c) {
                // The target is the matched pixels' mean, and nothing else.
                QCOMPARE(target[c].toInt(), mean[c].toInt());
                farthest[c] = std::max(farthest[c], std::abs(target[c].toInt() - first[c].toInt()));
            }
        }
        for (int c = 0; c < 3; ++c) {
            QVERIFY2(farthest[c] >= 40,
                     qPrintable(QString("channel %1 followed only %2 levels from its start")
                                    .arg(c)
                                    .arg(farthest[c])));
        }
    }
};

QTEST_GUILESS_MAIN(TrackSteeringTest)
#include "tst_e2e_track_steering.moc"
