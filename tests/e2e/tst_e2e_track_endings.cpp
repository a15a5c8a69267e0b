// How a zentrik-track run ends well (status 0): a recording after its last
// frame, one cycle per frame; Ctrl-C (SIGINT) or SIGTERM after the current
// cycle, or at once from the wait for a reply, reporting that cycle. Real processes: the
// simulated robot, or a controller on the test's own loopback port.

#include <QDir>
#include <QtTest>
#include <csignal>
#include <vector>

#include "tests/e2e/TrackProcess.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/ErrorFacts.h"
#include "tests/support/TestController.h"

using namespace zentrik::e2e;
using zentrik::simtest::SimProcess;
using zentrik::testing::Lacking;
using zentrik::testing::TestController;
using zentrik::testing::TestImage;

namespace {

// Where the target stands in a frame, and what the tracker must then do.
enum class Place { Left, Centre, Right };

// A frame `width` wide (4:3) with a red bar an eighth of the width wide at
// `place`, on a grey-blue background.
TestImage FrameWithTarget(int width, Place place)
{
    // The frame is 4:3, so 160 wide gives 160 x 120 and 640 wide gives 640 x 480, the two sizes
    // that the test rows name.
    const int height = width * 3 / 4;
    // Pixels are given blue first: {110, 90, 70} is the grey-blue, and the bar's {40, 40, 200}
    // below is the red that the command line spells red first, as 200,40,40.
    TestImage image = TestImage::uniform(width, height, {110, 90, 70});
    const int barWidth = width / 8;
    const int margin = width / 32;
    // For a width of 160 the bar is 20 wide and the margin 5, so it starts at 70 in the centre, 5
    // on the left and 135 on the right. All of it scales with the width, so both sizes show the
    // same scene.
    int left = (width - barWidth) / 2;
    if (place == Place::Left) {
        left = margin;
    } else if (place == Place::Right) {
        left = width - barWidth - margin;
    }
    // The bar fills only the middle half of the height, rows 30 to 89 of 120.
    for (int y = height / 4; y < height * 3 / 4; ++y) {
        for (int x = left; x < left + barWidth; ++x) {
            image.at(x, y) = {40, 40, 200};
        }
    }
    return image;
}

// A cycle takes well under a second here; the stop must come within this.
constexpr int kStopSafetyMs = 20000;

// The frames of every recording, in order, and also the list of decisions expected from it. A
// frame skipped, repeated or swapped shows as a wrong direction or a wrong number of cycles; the
// two Rights in a row look alike, so there the count has to tell.
const std::vector<Place> kPlaces{Place::Left, Place::Centre, Place::Right, Place::Right,
                                 Place::Centre};

}  // namespace

// The recordings live in dir_, which is removed with this object. Each _data function writes its
// files once, before the first of its rows runs, and the child processes then only get the paths.
class TrackEndingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // Qt Test runs this first and skips the other tests when it fails, so they can take the folder
    // for granted.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Writes the same five frames three times, as two videos and one image sequence, so that one
    // set of expectations serves all rows.
    void a_recording_runs_one_cycle_per_frame_and_ends_with_0_data()
    {
        QTest::addColumn<QString>("source");
        std::vector<TestImage> small;
        std::vector<TestImage> large;
        for (Place place : kPlaces) {
            small.push_back(FrameWithTarget(160, place));
            large.push_back(FrameWithTarget(640, place));
        }
        zentrik::testing::WriteMjpgVideo(dir_.filePath("small.avi"), small);
        zentrik::testing::WriteMjpgVideo(dir_.filePath("large.avi"), large);
        QVERIFY(QDir(dir_.path()).mkpath("frames"));
        for (std::size_t i = 0; i < small.size(); ++i) {
            // The number is padded to three digits, 000.png to 004.png, which is what the %03d in
            // the last row's source stands for.
            zentrik::testing::WritePng(
                dir_.filePath(QString("frames/%1.png").arg(i, 3, 10, QChar('0'))), small[i]);
        }
        QTest::newRow("MJPG video, 160 x 120") << dir_.filePath("small.avi");
        QTest::newRow("MJPG video, 640 x 480") << dir_.filePath("large.avi");
        QTest::newRow("PNG sequence") << dir_.filePath("frames/%03d.png");
    }

    // Only the simulator's controller is used here; the pictures come from the recording.
    void a_recording_runs_one_cycle_per_frame_and_ends_with_0()
    {
        QFETCH(QString, source);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        // No --cycles limit is given, so the run has to end by itself when the frames run out.
        // With --interval 0 it does not pause between them.
        TrackProcess track({"--camera", source, "--controller",
                            QString("127.0.0.1:%1").arg(sim.controllerPort()), "--target",
                            "200,40,40", "--tolerance", "40", "--interval", "0"});
        // The end has to come first: the exit code, the complete stderr and any unfinished last
        // line on stdout are known only afterwards.
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(track.errorLines(), QStringList());
        QCOMPARE(track.malformedLines(), QStringList());
        QCOMPARE(track.cycles().size(), qsizetype(kPlaces.size()));
        // In order, one frame each: the decisions follow the frames.
        for (std::size_t i = 0; i < kPlaces.size(); ++i) {
            const QJsonObject cycle = track.cycles()[qsizetype(i)];
            const QString text = cycle["text"].toString();
            // Checked before the direction because a frame without a match can also send
            // *ROBOT*TL1, as the search turn. Without this a missed bar on the left would pass for
            // a proper turn.
            QVERIFY2(cycle["matches"].toInt() > 0, qPrintable(text));
            switch (kPlaces[i]) {
            case Place::Left:
                QVERIFY2(text.startsWith("Turn Left:"), qPrintable(text));
                QCOMPARE(cycle["command"].toString(), QString("*ROBOT*TL1"));
                break;
            case Place::Centre:
                QVERIFY2(text.startsWith("Remain Course:"), qPrintable(text));
                // isNull() is false for a key that is absent, so the line must carry "command"
                // with an explicit null.
                QVERIFY(cycle["command"].isNull());
                break;
            case Place::Right:
                QVERIFY2(text.startsWith("Turn Right:"), qPrintable(text));
                QCOMPARE(cycle["command"].toString(), QString("*ROBOT*TR1"));
                break;
            }
        }
    }

    // Each row has one cause of failure and the number of cycles that must still be reported
    // before it. Frame i is the first bad one, so i cycles come first: the third PNG, index 2,
    // leaves two.
    void a_recording_that_cannot_be_read_ends_it_with_1_naming_what_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("cyclesBefore");
        QTest::addColumn<QString>("named");  // what the one line must name
        const QString video = dir_.filePath("noise.avi");
        zentrik::testing::WriteUndecodableMjpgVideo(video, 5);
        QTest::newRow("a video whose frames do not decode") << video << 0 << video;

        // Writes five good PNGs named 0.png to 4.png into a folder of their own and lets `write`
        // damage or replace each one after it is complete. It returns the %d pattern for the
        // folder, without padding to match those names.
        const auto frames = [&](const QString& name, const auto& write) {
            QDir(dir_.path()).mkpath(name);
            for (int i = 0; i < 5; ++i) {
                const QString file = dir_.filePath(name + QString("/%1.png").arg(i));
                zentrik::testing::WritePng(file, FrameWithTarget(160, Place::Centre));
                write(i, file);
            }
            return dir_.filePath(name + "/%d.png");
        };
        // Every file is replaced by a TIFF that keeps its .png name, so the very first frame fails
        // and no cycle is reported.
        QTest::newRow("a sequence of float TIFFs") << frames("floats", [](int,
                                                                          const QString& file) {
            zentrik::testing::WriteFloatTiff(file, 160, 120);
        }) << 0 << "floats/0.png";
        QTest::newRow("a sequence whose third PNG is cut short")
            << frames("cut",
                      [](int i, const QString& file) {
                          // Half the file stays: it still begins as a PNG, but its data ends
                          // early.
                          if (i == 2) {
                              QFile(file).resize(QFile(file).size() / 2);
                          }
                      })
            << 2 << "cut/2.png";
        QTest::newRow("a sequence with a frame claiming 30000 x 30000")
            << frames("bomb",
                      [](int i, const QString& file) {
                          // JPEG bytes under a .png name. The message has to give the format found
                          // in the content as well as the size claimed, 900 million pixels.
                          if (i == 1) {
                              zentrik::testing::WriteBytes(
                                  file, zentrik::testing::JpegClaiming(30000, 30000));
                          }
                      })
            << 1 << "bomb/1.png (JPEG) claims 30000 x 30000 pixels";
    }

    // Runs the program on one unreadable recording. Whatever the cause, the good frames keep their
    // cycles and the failure is a single line on stderr.
    void a_recording_that_cannot_be_read_ends_it_with_1_naming_what()
    {
        QFETCH(QString, source);
        QFETCH(int, cyclesBefore);
        QFETCH(QString, named);
        TestController controller;
        // Any command gets its reply, so no cycle is held up by the controller and the recording
        // alone decides how the run ends.
        controller.setAutoReply("OK");
        TrackProcess track({"--camera", source, "--controller",
                            QString("127.0.0.1:%1").arg(controller.port()), "--target", "40,40,200",
                            "--tolerance", "40", "--interval", "0"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 1);
        QVERIFY2(track.malformedLines().isEmpty(), qPrintable(track.transcript()));
        QCOMPARE(track.cycles().size(), cyclesBefore);
        const QStringList errors = track.errorLines();
        // The size is tested first, so errors[0] is read only when there is a line.
        QVERIFY2(errors.size() == 1 && errors[0].startsWith("zentrik-track: ") &&
                     errors[0].contains(named),
                 qPrintable(track.transcript()));
    }

    void a_stop_signal_between_cycles_ends_it_with_0_after_the_cycle_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("interval");
        QTest::newRow("Ctrl-C (SIGINT), 300 ms between cycles") << int(SIGINT) << "300";
        QTest::newRow("SIGTERM, 300 ms between cycles") << int(SIGTERM) << "300";
        QTest::newRow("Ctrl-C (SIGINT), no pause between cycles") << int(SIGINT) << "0";
    }

    // The two cycles awaited first show that the run is under way before the signal goes out. The
    // count is taken just before the signal, so that the cycles that follow can be limited to one.
    void a_stop_signal_between_cycles_ends_it_with_0_after_the_cycle()
    {
        QFETCH(int, signal);
        QFETCH(QString, interval);
        // The target centred: the cycles hold course and send nothing.
        SimProcess sim({"--start-bearing", "0"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        TrackProcess track(
            linkArguments(sim.streamUrl(), sim.controllerPort()) +
            QStringList{"--target", "220,40,40", "--tolerance", "40", "--interval", interval});
        QVERIFY2(track.waitForCycles(2), qPrintable(track.transcript()));
        const qsizetype before = track.cycles().size();
        track.sendSignal(signal);
        // With no pause too: a cycle that holds course handles no event of
        // its own, so the loop must look for the signal between cycles.
        QVERIFY2(track.waitForEnd(kStopSafetyMs), "still running after the signal");
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(track.errorLines(), QStringList());
        QCOMPARE(track.malformedLines(), QStringList());
        // At most the cycle under way when the signal came.
        QVERIFY2(track.cycles().size() <= before + 1, qPrintable(track.transcript()));
    }

    // The robot starts 25 degrees off, so the first cycle sends a left turn and then waits for a
    // reply that never comes.
    void ctrl_c_during_the_wait_for_a_reply_reports_the_cycle_and_ends_it_with_0()
    {
        SimProcess sim({"--start-bearing", "-25"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        TestController silent;  // takes the turn, never answers

        TrackProcess track(
            linkArguments(sim.streamUrl(), silent.port()) +
            QStringList{"--target", "200,40,40", "--tolerance", "40", "--interval", "0"});
        // The signal may go only once the command has arrived. Sent earlier, it could stop the run
        // before the wait for the reply, and there would be no interrupted cycle to look at.
        QVERIFY2(QTest::qWaitFor([&] { return silent.commands() == 1; }, kSafetyMs),
                 qPrintable(track.transcript()));
        track.sendSignal(SIGINT);
        QVERIFY2(track.waitForEnd(kStopSafetyMs), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        // Unlike a stop between cycles, this one leaves a line on stderr, though the status is
        // still 0: a command went out whose outcome is unknown, and the line names it.
        QCOMPARE(track.errorLines().size(), 1);
        QCOMPARE(Lacking(track.errorLines()[0], "zentrik-track", {"stopped", "*ROBOT*TL1"}),
                 QString());
        QCOMPARE(track.malformedLines(), QStringList());
        // The cycle it interrupted is reported, without a reply and saying
        // why; none followed.
        QCOMPARE(track.cycles().size(), 1);
        QCOMPARE(track.cycles()[0]["command"].toString(), QString("*ROBOT*TL1"));
        QVERIFY(track.cycles()[0]["reply"].isNull());
        QVERIFY2(track.cycles()[0]["link_error"].toString().contains("stopped"),
                 qPrintable(track.transcript()));
        QCOMPARE(track.cycles()[0]["grab"].toString(), QString("ok"));
        // The controller got that one command and nothing more, so stopping sends nothing further
        // to the robot.
        QCOMPARE(silent.received(), QByteArray("*ROBOT*TL1"));
    }
};

// Needs no display; the application object still provides the event loop that TrackProcess reads
// its output from.
QTEST_GUILESS_MAIN(TrackEndingsTest)
#include "tst_e2e_track_endings.moc"
