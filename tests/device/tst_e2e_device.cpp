// The programs on a real V4L2 webcam: vivid in the test machine, showing
// its colour bars. zentrik-track told to follow one bar's colour must steer
// towards that bar, worked out from a frame of vivid's own; the window runs
// cycles on the camera and stays up while it is unplugged; and however a
// program ends (its last cycle, Ctrl-C, SIGTERM, the window closed) the
// camera's controls are as they were before it started. Exits 77 (skipped) outside the test
// machine.

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <csignal>

#include "platform/camera/OpenCvCameraControl.h"
#include "tests/device/Vivid.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/support/TestController.h"
#include "tracking/Colour.h"
#include "window/frmProcess.h"

using namespace zentrik;
using namespace zentrik::devicetest;
using zentrik::e2e::TrackProcess;
using zentrik::testing::Bgr;
using zentrik::testing::TestController;

namespace {

constexpr int kSafetyMs = 60000;

// What a cycle must decide for a target of one bar's colour.
struct BarTarget {
    Bgr colour;
    int direction = 0;
};

constexpr int kTolerance = 20;

// A target of bar `bar`'s colour (0 to 7, left to right), and what a cycle
// must decide for it on vivid's frame in the mode the programs open it in.
std::optional<BarTarget> TargetOfBar(int bar, QString* failure)
{
    const auto frame = CaptureFrame(320, 180, failure);
    if (!frame) {
        return std::nullopt;
    }
    const std::vector<Bar> bars = BottomRowBars(*frame);
    if (bars.size() != 8) {
        *failure = QString("vivid's frame shows %1 bars, not 8").arg(bars.size());
        return std::nullopt;
    }
    const Bgr colour = bars[std::size_t(bar)].colour;
    const Direction direction =
        ExpectedDirection(*frame, {colour.r, colour.g, colour.b, kTolerance});
    if (direction == kNothingFound) {
        *failure = QString("no pixel of vivid's frame matches bar %1's colour").arg(bar);
        return std::nullopt;
    }
    return BarTarget{colour, direction};
}

QString TargetText(Bgr colour)
{
    return QString("%1,%2,%3").arg(colour.r).arg(colour.g).arg(colour.b);
}

// Of a program's stderr, the lines that are not the camera's own: its mode
// and the controls vivid lacks.
QStringList OtherLines(const QStringList& lines)
{
    QStringList other;
    for (const QString& line : lines) {
        if (!line.contains("camera /dev/video0: 320x180 BGR24 at 60 fps") &&
            !line.contains("camera /dev/video0 has no exposure control") &&
            !line.contains("camera /dev/video0 has no white balance control")) {
            other << line;
        }
    }
    return other;
}

}  // namespace

class DeviceEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failure = LoadVivid(kWebcam);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // No text over the picture: the bars run top to bottom.
        QVERIFY(SetControl("osd_text_mode", 2));
    }

    void zentrik_track_steers_towards_the_bar_it_is_told_to_follow_data()
    {
        QTest::addColumn<int>("bar");
        QTest::newRow("yellow, left of centre") << 1;
        QTest::newRow("blue, right of centre") << 6;
    }

    void zentrik_track_steers_towards_the_bar_it_is_told_to_follow()
    {
        QFETCH(int, bar);
        QString failure;
        const auto target = TargetOfBar(bar, &failure);
        QVERIFY2(target, qPrintable(failure));
        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track({"--camera", "/dev/video0", "--controller",
                            QString("127.0.0.1:%1").arg(controller.port()), "--target",
                            TargetText(target->colour), "--tolerance", QString::number(kTolerance),
                            "--cycles", "1"});
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(track.cycles().size(), 1);
        QCOMPARE(track.cycles()[0]["direction"].toInt(), target->direction);
        QVERIFY2(OtherLines(track.errorLines()).isEmpty(), qPrintable(track.transcript()));
        // Its last cycle done, the camera is as it was.
        QCOMPARE(Control("gain_automatic"), std::optional<int>(1));
    }

    void zentrik_track_leaves_the_camera_as_it_found_it_after_ctrl_c()
    {
        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track({"--camera", "/dev/video0", "--controller",
                            QString("127.0.0.1:%1").arg(controller.port()), "--gain", "200",
                            "--interval", "100"});
        QVERIFY2(track.waitForCycles(1), qPrintable(track.transcript()));
        QCOMPARE(Control("gain"), std::optional<int>(200));
        QCOMPARE(Control("gain_automatic"), std::optional<int>(0));
        track.sendSignal(SIGINT);
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QCOMPARE(Control("gain_automatic"), std::optional<int>(1));
    }

    void the_window_program_leaves_the_camera_as_it_found_it_after_sigterm()
    {
        TestController controller;
        QProcess window;
        window.start(ZENTRIK_WINDOW_EXECUTABLE, {"--camera", "/dev/video0", "--host", "127.0.0.1",
                                                 "--port", QString::number(controller.port())});
        QVERIFY2(window.waitForStarted(kSafetyMs), qPrintable(window.errorString()));
        // Linked: start-up is over, the sliders' 128 sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            controller.connections() == 1 || window.state() == QProcess::NotRunning, kSafetyMs);
        QCOMPARE(Control("gain"), std::optional<int>(128));
        QCOMPARE(Control("gain_automatic"), std::optional<int>(0));
        window.terminate();
        QVERIFY(window.waitForFinished(kSafetyMs));
        const QString errors = QString::fromLocal8Bit(window.readAllStandardError());
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
        QCOMPARE(Control("gain_automatic"), std::optional<int>(1));
        QVERIFY2(OtherLines(errors.split('\n', Qt::SkipEmptyParts)).isEmpty(), qPrintable(errors));
    }

    void the_window_runs_cycles_on_the_webcam_and_stays_up_while_it_is_unplugged()
    {
        QString failure;
        const auto target = TargetOfBar(6, &failure);
        QVERIFY2(target, qPrintable(failure));
        // Right of centre: a right turn, its reply awaited.
        const QString towardsBar = "Turn Right:" + QString::number(target->direction);
        TestController controller;
        controller.setAutoReply("OK");
        {
            OpenCvCameraControl camera(CameraSource::parse("/dev/video0"));
            camera.setNotice({});
            frmProcess::Options options;
            options.controllerPort = controller.port();
            options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
            frmProcess window(camera, camera.liveView(), options);
            QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(window.backColor() == kConnectedGreen, kSafetyMs);
            window.RED->setText(QString::number(target->colour.r));
            window.GREEN->setText(QString::number(target->colour.g));
            window.BLUE->setText(QString::number(target->colour.b));
            window.BUF->setText(QString::number(kTolerance));
            const auto cycle = [&] {
                QTest::mouseClick(window.cmdBegin, Qt::LeftButton);
                return window.txtDirection->text();
            };
            QCOMPARE(cycle(), towardsBar);
            QCOMPARE(controller.received(), QByteArray("*ROBOT*TR1"));

            // Unplugged: the grabs fail and the cycles send nothing, but the
            // window and its link stay up; then the bar is seen again.
            QVERIFY(SetControl("disconnect", 1));
            int sentBefore = 0;
            const auto countedCycle = [&] {
                sentBefore = controller.commands();
                return cycle();
            };
            QTRY_COMPARE_WITH_TIMEOUT(countedCycle(), QString("No Picture"), kSafetyMs);
            QCOMPARE(controller.commands(), sentBefore);
            QVERIFY(window.isVisible());
            QVERIFY(controller.hasClient());
            QTRY_COMPARE_WITH_TIMEOUT(cycle(), towardsBar, kSafetyMs);
            QCOMPARE(controller.connections(), 1);
            window.close();
        }
        // Closed, the window leaves the camera as it was.
        QCOMPARE(Control("gain_automatic"), std::optional<int>(1));
    }
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_e2e_device")) {
        return 77;
    }
    QApplication app(argc, argv);
    DeviceEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_device.moc"
