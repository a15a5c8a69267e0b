// The simulator's camera as the client sees it: the MJPEG stream opened
// through OpenCV's FFmpeg backend, the snapshot, and the target moving as
// the controller's turns say.

#include <QtTest>
#include <algorithm>
#include <csignal>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>

#include "tests/sim/SimProcess.h"

using namespace zentrik::simtest;

namespace {

// The default target colour, without drift so that it can be matched
// tightly. The tolerance covers the noise and JPEG's blur at the edges.
const QStringList kSteadyTarget{"--target-colour", "220,40,40", "--drift", "0"};
// OpenCV stores pixels as blue, green, red, so the option's 220,40,40 appears here reversed. Both
// must change together.
const cv::Scalar kTargetBgr(40, 40, 220);
// Applied per channel on both sides: red matches from 170 up, green and blue up to 90.
constexpr int kTolerance = 50;

struct Sighting {
    int pixels = 0;
    double centreX = 0.0;  // mean column of the matched pixels
};

// Masks the pixels within the tolerance and takes image moments of the mask. With the binary flag
// a matched pixel weighs 1, so m00 is the pixel count and m10 the sum of their columns; the
// quotient is the mean column. Without a match centreX stays 0, so check pixels before relying on
// it.
Sighting findTarget(const cv::Mat& bgr)
{
    cv::Mat mask;
    cv::inRange(bgr, kTargetBgr - cv::Scalar::all(kTolerance),
                kTargetBgr + cv::Scalar::all(kTolerance), mask);
    const cv::Moments moments = cv::moments(mask, true);
    Sighting sighting;
    sighting.pixels = int(moments.m00);
    if (sighting.pixels > 0)
        sighting.centreX = moments.m10 / moments.m00;
    return sighting;
}

// Where a bar 1/8 of the width wide sits for a target at `bearingDeg`,
// as the mean column of its pixels.
double expectedCentreX(double bearingDeg, int width, double fovDeg)
{
    // For -20 degrees, width 160 and a 60 degree view, the centre is 80 - 53.33 = 26.67. The bar
    // is 20 columns wide and starts at round(16.67) = 17, so it covers 17 to 36 and the mean is 17
    // + 9.5 = 26.5.
    const double centre = width / 2.0 + bearingDeg * width / fovDeg;
    const int barWidth = int(std::lround(width / 8.0));
    return std::lround(centre - barWidth / 2.0) + (barWidth - 1) / 2.0;
}

cv::Mat snapshot(const SimProcess& sim)
{
    const QByteArray jpeg = fetchSnapshot(sim.cameraPort());
    if (jpeg.isEmpty())
        return {};
    // The inner Mat only wraps the bytes of `jpeg`, which therefore has to live until imdecode()
    // has produced its own image. The const_cast is there because that constructor takes a
    // non-const pointer.
    return cv::imdecode(cv::Mat(1, int(jpeg.size()), CV_8UC1, const_cast<char*>(jpeg.data())),
                        cv::IMREAD_COLOR);
}

// The band the client votes a column into: x / 10, rounded half to even.
int bandOf(int x)
{
    // Ties go to the even band under the default rounding mode: column 65 gives 6.5 and band 6,
    // column 75 gives 7.5 and band 8. Bands are thus unequal in width: 7 holds columns 66 to 74, 8
    // holds 75 to 85 and 9 holds 86 to 94.
    return int(std::nearbyint(x / 10.0));
}

// One cycle of the client's tracking on a frame: the command it sends, or
// nothing when the strongest band is one of the centre three.
std::optional<QByteArray> trackerCommand(const cv::Mat& bgr)
{
    cv::Mat mask;
    cv::inRange(bgr, kTargetBgr - cv::Scalar::all(kTolerance),
                kTargetBgr + cv::Scalar::all(kTolerance), mask);
    // Sized for frames 160 wide: column 159 gives 15.9 and lands in band 16, the last one. Much
    // wider frames would need more bands.
    int votes[17] = {};
    for (int x = 0; x < mask.cols; ++x)
        votes[bandOf(x)] += cv::countNonZero(mask.col(x));
    // max_element returns the first maximum, so equal bands resolve to the leftmost.
    const int strongest =
        int(std::max_element(std::begin(votes), std::end(votes)) - std::begin(votes));
    // With no matching pixel the strongest band is 0 and the command is a left turn, so a target
    // out of view is searched for by turning left. For a visible target in bands 0 to 6 a left
    // turn moves it right, towards the centre.
    if (votes[strongest] == 0 || strongest < 7)
        return QByteArray("*ROBOT*TL1");
    if (strongest > 9)
        return QByteArray("*ROBOT*TR1");
    return std::nullopt;
}

}  // namespace

// Each test starts its own simulator, so headings and drift don't carry over between tests or
// rows. Qt Test runs a slot once per row of the slot with the same name plus _data. failure() is
// checked first, since the ports and the URL are unset when the start failed.
class SimCameraTest : public QObject {
    Q_OBJECT

private slots:
    // Width, height, bearing and field of view repeat what the arguments or the simulator's
    // defaults set, because the test computes the expected column from them. Expected centres are
    // 26.5, 212.5 and 79.5.
    void the_stream_opens_in_opencv_with_the_set_size_and_the_target_at_its_bearing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("bearingDeg");
        QTest::addColumn<double>("fovDeg");
        QTest::newRow("default size, left")
            << QStringList{"--start-bearing", "-20"} << 160 << 120 << -20.0 << 60.0;
        QTest::newRow("larger, right") << QStringList{"--size", "320x240", "--start-bearing", "10"}
                                       << 320 << 240 << 10.0 << 60.0;
        QTest::newRow("narrow view, centre")
            << QStringList{"--fov", "40", "--start-bearing", "0"} << 160 << 120 << 0.0 << 40.0;
    }

    void the_stream_opens_in_opencv_with_the_set_size_and_the_target_at_its_bearing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, bearingDeg);
        QFETCH(double, fovDeg);
        SimProcess sim(arguments + kSteadyTarget);
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));

        cv::VideoCapture stream(sim.streamUrl().toStdString(), cv::CAP_FFMPEG);
        QVERIFY2(stream.isOpened(), qPrintable("OpenCV cannot open " + sim.streamUrl()));
        for (int i = 0; i < 3; ++i) {
            cv::Mat frame;
            QVERIFY(stream.read(frame));
            QCOMPARE(frame.cols, width);
            QCOMPARE(frame.rows, height);
            const Sighting target = findTarget(frame);
            QVERIFY(target.pixels > 0);
            // Allows 1.5 columns around the computed centre, far less than one bar width, so a bar
            // in the wrong place fails.
            QVERIFY2(std::abs(target.centreX - expectedCentreX(bearingDeg, width, fovDeg)) < 1.5,
                     qPrintable(QString("target at x %1").arg(target.centreX)));
        }
        // The capture is still open here, so the simulator has to end with status 0 while a viewer
        // is connected.
        QCOMPARE(sim.stop(SIGTERM), 0);
    }

    void several_viewers_watch_at_once()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        // The three streams are opened before the first read and then read in turn, so a simulator
        // that served one viewer at a time would fail here.
        std::vector<cv::VideoCapture> viewers(3);
        for (cv::VideoCapture& viewer : viewers)
            QVERIFY(viewer.open(sim.streamUrl().toStdString(), cv::CAP_FFMPEG));
        for (int round = 0; round < 5; ++round) {
            for (cv::VideoCapture& viewer : viewers) {
                cv::Mat frame;
                QVERIFY(viewer.read(frame));
                QCOMPARE(frame.cols, 160);
            }
        }
    }

    void a_turn_moves_the_target_the_way_its_name_says_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<double>("stepDeg");
        QTest::addColumn<QString>("reply");
        // From -10 degrees the bar starts out centred at 52.5. The rows move it to -6, -14 and -1
        // degrees, which puts the centre at 63.5, 42.5 and 76.5.
        QTest::newRow("left moves it right")
            << QByteArray("*ROBOT*TL1") << 4.0 << "OK TL heading -4.0";
        QTest::newRow("right moves it left")
            << QByteArray("*ROBOT*TR1") << -4.0 << "OK TR heading 4.0";
        QTest::newRow("left, larger step")
            << QByteArray("*ROBOT*TL1") << 9.0 << "OK TL heading -9.0";
    }

    void a_turn_moves_the_target_the_way_its_name_says()
    {
        QFETCH(QByteArray, command);
        QFETCH(double, stepDeg);
        QFETCH(QString, reply);
        // The step option takes the size of the turn; its direction comes from the command, so the
        // sign is dropped.
        SimProcess sim(kSteadyTarget + QStringList{"--start-bearing", "-10", "--turn-step",
                                                   QString::number(std::abs(stepDeg))});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        cv::VideoCapture stream(sim.streamUrl().toStdString(), cv::CAP_FFMPEG);
        QVERIFY(stream.isOpened());
        cv::Mat frame;
        // Read before the turn, so the stream is known to be running and `before` holds the old
        // position.
        QVERIFY(stream.read(frame));
        const double before = findTarget(frame).centreX;

        QTcpSocket controller;
        QVERIFY(connectToController(controller, sim.controllerPort()));
        controller.write(command);
        // Waiting for the reply orders the steps: it reports the new heading, so the snapshot
        // below is requested after the turn was applied.
        QCOMPARE(readReplyLines(controller, 1), QStringList{reply});

        const double expected = expectedCentreX(-10.0 + stepDeg, 160, 60.0);
        const cv::Mat after = snapshot(sim);
        QVERIFY(!after.empty());
        QVERIFY2(std::abs(findTarget(after).centreX - expected) < 1.5,
                 qPrintable(QString("from %1 to %2, not %3")
                                .arg(before)
                                .arg(findTarget(after).centreX)
                                .arg(expected)));

        // The stream follows too, once the frames it had already sent are read.
        double streamed = before;
        // The limit of 200 frames makes a stream that stays at the old position end in the check
        // below instead of looping on.
        for (int i = 0; i < 200 && std::abs(streamed - expected) >= 1.5; ++i) {
            QVERIFY(stream.read(frame));
            streamed = findTarget(frame).centreX;
        }
        QVERIFY2(std::abs(streamed - expected) < 1.5,
                 qPrintable(QString("stream at %1").arg(streamed)));
    }

    void a_target_outside_the_field_of_view_is_not_seen_data()
    {
        QTest::addColumn<QString>("bearing");
        QTest::addColumn<bool>("seen");
        // The view reaches 30 degrees to either side and the bar spans 7.5, so at 45 its near edge
        // is at 41.25 and out of sight. At 29 it starts at column 147, leaving 13 of its 20
        // columns in the frame.
        QTest::newRow("far left") << "-45" << false;
        QTest::newRow("far right") << "45" << false;
        QTest::newRow("behind") << "180" << false;
        QTest::newRow("partly in, at the right edge") << "29" << true;
    }

    void a_target_outside_the_field_of_view_is_not_seen()
    {
        QFETCH(QString, bearing);
        QFETCH(bool, seen);
        SimProcess sim(kSteadyTarget + QStringList{"--start-bearing", bearing});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        const cv::Mat frame = snapshot(sim);
        QVERIFY(!frame.empty());
        QCOMPARE(findTarget(frame).pixels > 0, seen);
    }

    void a_tracker_turning_once_a_cycle_reaches_the_centre_band_and_holds_it_data()
    {
        QTest::addColumn<QString>("bearing");
        // With the default step of 4 degrees the bar's geometry needs 4 turns from -20, 5 from 25
        // and 12 from -50, where the first turns are made without seeing the target. With the five
        // kept frames that stays well under the limit of 40 cycles.
        QTest::newRow("left") << "-20";
        QTest::newRow("right") << "25";
        QTest::newRow("out of view on the left") << "-50";
    }

    void a_tracker_turning_once_a_cycle_reaches_the_centre_band_and_holds_it()
    {
        QFETCH(QString, bearing);
        SimProcess sim(kSteadyTarget + QStringList{"--start-bearing", bearing});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket controller;
        QVERIFY(connectToController(controller, sim.controllerPort()));
        QStringList commands;
        int held = 0;
        // Until it has kept its course on five frames in a row: the noise
        // differs from frame to frame, and must not tip it out of the band.
        for (int cycle = 0; cycle < 40 && held < 5; ++cycle) {
            const cv::Mat frame = snapshot(sim);
            QVERIFY(!frame.empty());
            const std::optional<QByteArray> command = trackerCommand(frame);
            if (!command) {
                ++held;
                commands << "keep";
                continue;
            }
            controller.write(*command);
            // The reply is awaited before the next snapshot; otherwise that frame could still show
            // the old heading and cause one turn too many.
            QCOMPARE(readReplyLines(controller, 1).size(), 1);
            // Takes the two letters after "*ROBOT*", such as TL, so a failure prints the course as
            // a list of turns.
            commands << command->mid(7, 2);
        }
        QVERIFY2(held == 5, qPrintable(commands.join(' ')));
    }

    void the_target_colour_drifts_within_its_amplitude()
    {
        // Amplitude 60 keeps red within 90 to 210 and the others within 40 to 160, so nothing is
        // clipped at 0 or 255 and the swing can be measured in full.
        SimProcess sim({"--start-bearing", "0", "--target-colour", "150,100,100", "--drift", "60",
                        "--drift-period", "2", "--noise", "0"});
        // With bearing 0 the bar covers columns 70 to 89; this takes 74 to 85, four columns in
        // from either side.
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        // The bar's inside, clear of JPEG's blur at its edges.
        const cv::Rect inside(74, 40, 12, 40);
        // Start values are reversed extremes, so the first sample replaces both and the loop is
        // entered with a negative spread.
        double lowestRed = 255;
        double highestRed = 0;
        QDeadlineTimer deadline(kSafetyMs);
        // A spread of 60 is half of the possible 120, so sampling need not hit the exact peaks. A
        // colour that stands still runs into the deadline and fails the last check.
        while (highestRed - lowestRed < 60 && !deadline.hasExpired()) {
            const cv::Mat frame = snapshot(sim);
            QVERIFY(!frame.empty());
            const cv::Scalar mean = cv::mean(frame(inside));
            for (int channel = 0; channel < 3; ++channel) {
                // Channel 2 is red in OpenCV's order, the one that starts from 150.
                const double base = channel == 2 ? 150 : 100;
                QVERIFY2(std::abs(mean[channel] - base) <= 60 + 8,
                         qPrintable(QString::number(mean[channel])));
            }
            lowestRed = std::min(lowestRed, mean[2]);
            highestRed = std::max(highestRed, mean[2]);
            QTest::qWait(100);
        }
        QVERIFY2(highestRed - lowestRed >= 60,
                 qPrintable(QString("red from %1 to %2").arg(lowestRed).arg(highestRed)));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SimCameraTest)
#include "tst_sim_camera.moc"
