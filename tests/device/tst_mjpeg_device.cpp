// zentrik-track on a 720p MJPEG webcam, the kind most USB webcams are:
// v4l2loopback in the test machine, fed 1280 x 720 MJPEG at 30 fps by
// Debian's ffmpeg, a grey scene with a red bar right of centre. It must say
// the mode, steer towards the bar, and on frames cut short (written into
// the device by the test, as a camera's link loses the end of a frame)
// show "No Picture", send no turn and say so once. Exits 77 (skipped)
// outside the test machine.

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>

#include "tests/device/Vivid.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/support/TestController.h"

using namespace zentrik;
using namespace zentrik::devicetest;
using zentrik::e2e::TrackProcess;
using zentrik::testing::TestController;

namespace {

constexpr int kSafetyMs = 60000;
// A number of its own, clear of vivid's nodes.
const QString kCamera = "/dev/video9";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The bar's columns, on whole 16-pixel blocks so that JPEG's chroma does
// not spread it: in the 160-pixel picture, columns 120 to 135.
constexpr int kBarStart = 960;
constexpr int kBarEnd = 1088;
constexpr int kTolerance = 60;

QString Scene()
{
    return QString("color=c=0x808080:s=%1x%2:r=30,drawbox=x=%3:y=0:w=%4:h=%2:color=0xFF0000:t=fill")
        .arg(kWidth)
        .arg(kHeight)
        .arg(kBarStart)
        .arg(kBarEnd - kBarStart);
}

// `input` before the scene: "-re" paces it at 30 fps, as a camera comes.
QStringList FfmpegMjpeg(const QStringList& input = {})
{
    return QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + input +
           QStringList{"-f",       "lavfi", "-i",    Scene(), "-pix_fmt",
                       "yuvj420p", "-c:v",  "mjpeg", "-q:v",  "5"};
}

// The scene as the camera control sees it before the picture is fitted: 320
// columns, the bar in pure red.
Frame SceneAt320()
{
    Frame frame{320, 180, std::vector<std::uint8_t>(320 * 180 * 3)};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const bool bar = x >= kBarStart / 4 && x < kBarEnd / 4;
            std::uint8_t* pixel = &frame.bgr[std::size_t((y * frame.width + x) * 3)];
            pixel[0] = bar ? 0 : 128;
            pixel[1] = bar ? 0 : 128;
            pixel[2] = bar ? 255 : 128;
        }
    }
    return frame;
}

QStringList TrackArguments(const TestController& controller, int cycles)
{
    return {"--camera",     kCamera,
            "--controller", QString("127.0.0.1:%1").arg(controller.port()),
            "--target",     "255,0,0",
            "--tolerance",  QString::number(kTolerance),
            "--cycles",     QString::number(cycles)};
}

int LinesWith(const QStringList& lines, const QString& part)
{
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(part); }));
}

}  // namespace

class MjpegDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failure = LoadLoopback("video_nr=9 card_label=Loopback_MJPEG max_buffers=4");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        feeder_.start("ffmpeg", FfmpegMjpeg({"-re"}) + QStringList{"-f", "v4l2", kCamera});
        QVERIFY2(feeder_.waitForStarted(kSafetyMs), qPrintable(feeder_.errorString()));
        // A reader sees the device only once ffmpeg has set its format.
        QTRY_VERIFY_WITH_TIMEOUT(
            V4l2Ctl({"-d", kCamera, "--get-fmt-video"}).value_or("").contains("MJPG"), kSafetyMs);
    }

    void cleanupTestCase()
    {
        if (feeder_.state() != QProcess::NotRunning) {
            ::kill(pid_t(feeder_.processId()), SIGCONT);
            feeder_.kill();
            feeder_.waitForFinished(kSafetyMs);
        }
        UnloadLoopback();
    }

    // As a webcam is listed: its node, card and driver, and its one mode,
    // MJPEG at 720p, marked as the one a run takes.
    void is_listed_with_its_mjpeg_mode_marked_best()
    {
        QProcess list;
        list.start(ZENTRIK_TRACK_EXECUTABLE, {"--list-cameras"});
        QVERIFY(list.waitForFinished(kSafetyMs));
        const QStringList lines =
            QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QString transcript = lines.join('\n') + "\n" + list.readAllStandardError();
        QCOMPARE(list.exitCode(), 0);
        const auto at = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(kCamera + ": 'Loopback_MJPEG'") && line.contains(", driver ");
        });
        QVERIFY2(at != lines.end(), qPrintable(transcript));
        const auto best = std::find_if(at + 1, lines.end(), [](const QString& line) {
            return !line.startsWith(' ') || line.contains("<- best");
        });
        QVERIFY2(best != lines.end() && best->contains("1280x720 MJPEG"), qPrintable(transcript));
    }

    void says_the_mode_and_steers_towards_the_red_bar()
    {
        const Direction expected = ExpectedDirection(SceneAt320(), {255, 0, 0, kTolerance});
        QVERIFY(expected > 0);  // right of centre: the check below means something
        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track(TrackArguments(controller, 2));
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        QVERIFY2(
            LinesWith(track.errorLines(), "camera " + kCamera + ": 1280x720 MJPEG at 30 fps") == 1,
            qPrintable(track.transcript()));
        QCOMPARE(track.cycles().size(), 2);
        for (const QJsonObject& cycle : track.cycles()) {
            QCOMPARE(cycle["grab"].toString(), QString("ok"));
            QCOMPARE(cycle["direction"].toInt(), expected);
            QCOMPARE(cycle["command"].toString(), QString("*ROBOT*TR1"));
        }
        // Nothing else, libjpeg's warnings included: only the controls a
        // loopback device lacks.
        QVERIFY2(LinesWith(track.errorLines(), "has no ") == track.errorLines().size() - 1,
                 qPrintable(track.transcript()));
    }

    void frames_cut_short_give_no_picture_and_no_turn_said_once()
    {
        // One whole frame of the scene, from the same encoder, then its first
        // half: what a camera delivers when its link drops the frame's end.
        QTemporaryDir dir;
        const QString whole = dir.filePath("frame.jpg");
        QProcess encode;
        encode.start("ffmpeg", FfmpegMjpeg() + QStringList{"-frames:v", "1", "-y", whole});
        QVERIFY(encode.waitForFinished(kSafetyMs) && encode.exitCode() == 0);
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray frame = file.readAll();
        const QByteArray cut = frame.left(frame.size() / 2);

        // ffmpeg, stopped, keeps the device in its format; the test writes
        // the cut frames at the camera's rate.
        QCOMPARE(::kill(pid_t(feeder_.processId()), SIGSTOP), 0);
        const int device = ::open(kCamera.toLocal8Bit().constData(), O_WRONLY);
        QVERIFY2(device >= 0, "cannot open the loopback device for writing");
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            if (::write(device, cut.constData(), std::size_t(cut.size())) != cut.size()) {
                qWarning("a cut frame was not written whole");
            }
        });
        writer.start(33);

        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track(TrackArguments(controller, 3));
        const bool ended = track.waitForEnd();
        writer.stop();
        ::close(device);
        ::kill(pid_t(feeder_.processId()), SIGCONT);
        QVERIFY2(ended, qPrintable(track.transcript()));
        QCOMPARE(track.cycles().size(), 3);
        for (const QJsonObject& cycle : track.cycles()) {
            QCOMPARE(cycle["grab"].toString(), QString("failed"));
            QCOMPARE(cycle["text"].toString(), QString("No Picture"));
            QVERIFY(cycle["command"].isNull());
            QVERIFY2(cycle["grab_error"].toString().contains("cut short"),
                     qPrintable(cycle["grab_error"].toString()));
        }
        QCOMPARE(controller.commands(), 0);
        QVERIFY2(LinesWith(track.errorLines(), "damaged frame from camera " + kCamera) == 1,
                 qPrintable(track.transcript()));
        QVERIFY2(LinesWith(track.errorLines(), "has no ") == track.errorLines().size() - 2,
                 qPrintable(track.transcript()));
    }

private:
    QProcess feeder_;
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_mjpeg_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    MjpegDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mjpeg_device.moc"
