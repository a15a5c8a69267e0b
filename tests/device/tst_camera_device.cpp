// The camera control on a real V4L2 driver: vivid in the test machine. The
// mode a webcam opens in, settings that reach the device's controls and are
// undone at the end, unplugging and recovery, dropped frames, the search for
// the first camera, and the causes a user is told. What the device does is
// read back through v4l2-ctl, as any other program would see it. Exits 77
// (skipped) outside the test machine.

#include <fcntl.h>
#include <unistd.h>
#include <QSet>
#include <QtTest>

#include "camera/modLogitech.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tests/device/Vivid.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/support/ErrorFacts.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::devicetest;
using zentrik::testing::Grab;
using zentrik::testing::Lacking;

namespace {

constexpr int kRecoverySafetyMs = 30000;

const QString kWebcamMode = "320x180 BGR3 60/1";

// The control on /dev/video0 after the start-up the program runs, its
// notices collected instead of printed.
struct StartedCamera {
    OpenCvCameraControl camera;
    QStringList notices;

    explicit StartedCamera(std::int16_t gain = 128) : camera(CameraSource::parse("/dev/video0"))
    {
        camera.setNotice(
            [this](const std::string& line) { notices << QString::fromStdString(line); });
        started = modLogitech::StartCamera(camera);
        if (started) {
            modLogitech::ApplyExposureAndGain(camera, 128, gain);
        }
    }

    bool started = false;
};

}  // namespace

class CameraDeviceTest : public QObject {
    Q_OBJECT

    QString loaded_;  // vivid's parameters now

    bool load(const QString& parameters)
    {
        if (loaded_ == parameters) {
            return true;
        }
        const QString failure = LoadVivid(parameters);
        loaded_ = failure.isEmpty() ? parameters : QString("(failed)");
        if (!failure.isEmpty()) {
            qWarning("%s", qPrintable(failure));
        }
        return failure.isEmpty();
    }

private slots:
    void init() { QVERIFY(load(kWebcam)); }

    void a_webcam_opens_in_its_fastest_full_view_mode_and_says_so()
    {
        StartedCamera f;
        QVERIFY2(f.started, f.camera.openFailure().c_str());
        // vivid's largest mode is 3840x2160, 16:9; of its 16:9 modes 320x180
        // runs fastest, at 60 fps, and BGR24 needs no conversion. OpenCV's
        // own choice would be 640x480 at 25 fps.
        QCOMPARE(CurrentMode(), kWebcamMode);
        // The mode, then what the camera lacks: vivid has no exposure, no
        // automatic exposure and no white balance control.
        QCOMPARE(f.notices.size(), 3);
        QCOMPARE(Lacking(f.notices[0], "camera /dev/video0", {"320x180", "BGR24", "60 fps"}),
                 QString());
        QVERIFY2(f.notices[1].contains("no exposure control") && f.notices[1].contains("EXP"),
                 qPrintable(f.notices[1]));
        QVERIFY2(f.notices[2].contains("no white balance control"), qPrintable(f.notices[2]));
        // Said once: moving the sliders later adds nothing.
        QCOMPARE(modLogitech::SetExposure(f.camera, 40), false);
        QCOMPARE(modLogitech::SetGain(f.camera, 40), true);
        QCOMPARE(f.notices.size(), 3);

        std::string failure;
        QCOMPARE(int(Grab(f.camera, &failure).size()), modImageProcess::kFrameBytes);
        const auto first = f.camera.lastPictureArrival();
        QCOMPARE(int(Grab(f.camera, &failure).size()), modImageProcess::kFrameBytes);
        QVERIFY2(f.camera.lastPictureArrival() > first,
                 "the second grab handed out the first frame again");
    }

    void the_mode_chosen_delivers_and_the_one_before_is_given_back_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QStringList>("before");  // v4l2-ctl's arguments; none: as loaded
        QTest::addColumn<QString>("running");     // the device's mode meanwhile
        QTest::addColumn<QStringList>("said");    // in the mode line
        QTest::newRow("a webcam left at 640x480 YUYV 25 fps by another program")
            << kWebcam
            << QStringList{"--set-fmt-video=width=640,height=480,pixelformat=YUYV", "--set-parm=25"}
            << kWebcamMode << QStringList{"320x180", "BGR24", "60 fps"};
        // Not the range's largest, 16384x8640, at which no frame ever came.
        QTest::newRow("a capture card: its source's timing")
            << kCaptureCard << QStringList() << "1280x720 BGR3 742500/12375"
            << QStringList{"1280x720", "BGR24"};
        QTest::newRow("a capture card left in UYVY")
            << kCaptureCard << QStringList{"--set-fmt-video=pixelformat=UYVY"}
            << "1280x720 BGR3 742500/12375" << QStringList{"1280x720", "BGR24"};
    }

    void the_mode_chosen_delivers_and_the_one_before_is_given_back()
    {
        QFETCH(QString, parameters);
        QFETCH(QStringList, before);
        QFETCH(QString, running);
        QFETCH(QStringList, said);
        QVERIFY(load(parameters));
        if (!before.isEmpty()) {
            QString failure;
            QVERIFY2(V4l2Ctl(QStringList{"-d", "/dev/video0"} + before, &failure),
                     qPrintable(failure));
        }
        const QString original = CurrentMode();
        QVERIFY(original != running);
        {
            StartedCamera f;
            QVERIFY2(f.started, f.camera.openFailure().c_str());
            QCOMPARE(CurrentMode(), running);
            QVERIFY(!f.notices.isEmpty());
            QCOMPARE(Lacking(f.notices[0], "camera /dev/video0", said), QString());
            std::string failure;
            QVERIFY2(int(Grab(f.camera, &failure).size()) == modImageProcess::kFrameBytes,
                     failure.c_str());
        }
        QCOMPARE(CurrentMode(), original);
    }

    void a_camera_that_delivers_nothing_is_given_up_mode_by_mode()
    {
        const QString original = CurrentMode();
        QVERIFY(SetControl("percentage_of_dropped_buffers", 100));
        StartedCamera f;
        QVERIFY(SetControl("percentage_of_dropped_buffers", 0));
        QVERIFY(!f.started);
        // The best three, each said as it is given up for the next.
        QCOMPARE(f.notices.size(), 2);
        QCOMPARE(Lacking(f.notices[0], "camera /dev/video0",
                         {"no frame within 2 s", "320x180 BGR24 at 60 fps", "trying"}),
                 QString());
        QCOMPARE(Lacking(f.notices[1], "camera /dev/video0", {"no frame within 2 s", "trying"}),
                 QString());
        QCOMPARE(Lacking(QString::fromStdString(f.camera.openFailure()),
                         "cannot open camera /dev/video0", {"no frame within 2 s", "3 modes"}),
                 QString());
        QCOMPARE(CurrentMode(), original);
    }

    void the_gain_reaches_the_device_and_is_undone_at_the_end_data()
    {
        QTest::addColumn<bool>("automaticBefore");
        QTest::addColumn<int>("gainBefore");  // set by hand when automatic gain is off
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("expected");  // vivid's gain: 0 to 255, step 1
        QTest::newRow("automatic gain before, 200") << true << 0 << 200 << 200;
        QTest::newRow("manual gain 37 before, 200") << false << 37 << 200 << 200;
        QTest::newRow("below the range clamps to the minimum") << true << 0 << -40 << 0;
        QTest::newRow("above the range clamps to the maximum") << true << 0 << 300 << 255;
    }

    void the_gain_reaches_the_device_and_is_undone_at_the_end()
    {
        QFETCH(bool, automaticBefore);
        QFETCH(int, gainBefore);
        QFETCH(int, setting);
        QFETCH(int, expected);
        QVERIFY(SetControl("gain_automatic", automaticBefore ? 1 : 0));
        if (!automaticBefore) {
            QVERIFY(SetControl("gain", gainBefore));
        }
        {
            StartedCamera f{std::int16_t(setting)};
            QVERIFY2(f.started, f.camera.openFailure().c_str());
            QCOMPARE(Control("gain_automatic"), std::optional<int>(0));
            QCOMPARE(Control("gain"), std::optional<int>(expected));
        }
        QCOMPARE(Control("gain_automatic"), std::optional<int>(automaticBefore ? 1 : 0));
        if (!automaticBefore) {
            QCOMPARE(Control("gain"), std::optional<int>(gainBefore));
        }
    }

    void an_unplugged_camera_is_said_once_and_comes_back_as_it_was_data()
    {
        QTest::addColumn<QString>("fault");
        // vivid comes back once every handle on it is closed: another
        // program's handle keeps it away through several reopening attempts.
        QTest::addColumn<bool>("heldByAnother");
        QTest::newRow("unplugged") << "disconnect" << false;
        QTest::newRow("unplugged for a while") << "disconnect" << true;
        QTest::newRow("fatal streaming error") << "inject_fatal_streaming_error" << false;
    }

    void an_unplugged_camera_is_said_once_and_comes_back_as_it_was()
    {
        QFETCH(QString, fault);
        QFETCH(bool, heldByAnother);
        StartedCamera f(200);
        QVERIFY2(f.started, f.camera.openFailure().c_str());
        std::string failure;
        QCOMPARE(int(Grab(f.camera, &failure).size()), modImageProcess::kFrameBytes);
        const qsizetype noticesBefore = f.notices.size();
        const int other = heldByAnother ? ::open("/dev/video0", O_RDWR) : -1;

        QVERIFY(SetControl(fault, 1));
        QSet<QString> causes;
        // One grab: true when it got a frame after the camera was lost.
        const auto grabBack = [&] {
            if (!Grab(f.camera, &failure).empty()) {
                return !causes.isEmpty();
            }
            if (causes.isEmpty()) {
                modLogitech::SetGain(f.camera, 150);  // the slider moves while it is away
            }
            causes << QString::fromStdString(failure);
            return false;
        };
        if (heldByAnother) {
            // Away for three reopening attempts, or until the cause changes.
            [[maybe_unused]] const bool changed =
                QTest::qWaitFor([&] { return grabBack() || causes.size() > 1; }, 3500);
            ::close(other);
        }
        const bool back = QTest::qWaitFor(grabBack, kRecoverySafetyMs);
        QVERIFY2(back, qPrintable("never came back: " + QStringList(causes.values()).join('\n')));
        QVERIFY2(causes.size() == 1, qPrintable(QStringList(causes.values()).join('\n')));
        QVERIFY2(causes.begin()->contains("lost camera /dev/video0"), qPrintable(*causes.begin()));
        QCOMPARE(f.notices.size(), noticesBefore);
        // Back in the mode it had, with the gain set while it was away.
        QCOMPARE(CurrentMode(), kWebcamMode);
        QCOMPARE(Control("gain"), std::optional<int>(150));
        QCOMPARE(Control("gain_automatic"), std::optional<int>(0));
    }

    void grabs_get_fresh_frames_while_half_the_buffers_are_dropped()
    {
        QVERIFY(SetControl("percentage_of_dropped_buffers", 50));
        StartedCamera f;
        QVERIFY2(f.started, f.camera.openFailure().c_str());
        auto previous = f.camera.lastPictureArrival();
        for (int i = 0; i < 10; ++i) {
            std::string failure;
            QVERIFY2(int(Grab(f.camera, &failure).size()) == modImageProcess::kFrameBytes,
                     failure.c_str());
            QVERIFY2(f.camera.lastPictureArrival() > previous, "a grab handed out a frame again");
            previous = f.camera.lastPictureArrival();
        }
        QVERIFY(SetControl("percentage_of_dropped_buffers", 0));
    }

    void the_first_camera_passes_over_nodes_that_cannot_capture_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::newRow("vivid's defaults") << kDefaults;
        QTest::newRow("output and metadata nodes first") << kWebcamAfterOtherNodes;
    }

    void the_first_camera_passes_over_nodes_that_cannot_capture()
    {
        QFETCH(QString, parameters);
        QVERIFY(load(parameters));
        const QString capture = NodeEnding("vid-cap");
        QVERIFY(!capture.isEmpty());
        OpenCvCameraControl camera;
        camera.setNotice({});
        QVERIFY2(camera.open() != 0, camera.openFailure().c_str());
        QCOMPARE(QString::fromStdString(camera.source().location), capture);
        std::string failure;
        QVERIFY2(int(Grab(camera, &failure).size()) == modImageProcess::kFrameBytes,
                 failure.c_str());
    }

    void a_node_that_cannot_be_a_camera_is_named_with_the_cause_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("cause");
        QTest::newRow("video output") << "vid-out"
                                      << "not a video capture device (a video output)";
        QTest::newRow("metadata") << "meta-cap"
                                  << "not a video capture device (a metadata node)";
        QTest::newRow("none") << ""
                              << "no such device";
    }

    void a_node_that_cannot_be_a_camera_is_named_with_the_cause()
    {
        QFETCH(QString, node);
        QFETCH(QString, cause);
        QVERIFY(load(kDefaults));
        const QString path = node.isEmpty() ? "/dev/video63" : NodeEnding(node);
        QVERIFY(!path.isEmpty());
        OpenCvCameraControl camera(CameraSource::parse(path.toStdString()));
        camera.setNotice({});
        QCOMPARE(camera.open(), 0);
        const QString failure = QString::fromStdString(camera.openFailure());
        QVERIFY2(failure.contains(path) && failure.contains(cause), qPrintable(failure));
    }

    void a_camera_without_permission_names_the_group_to_join()
    {
        OpenCvCameraControl camera(CameraSource::parse("/dev/video0"));
        camera.setNotice({});
        // As nobody: the node is root's alone, as it is without udev's rules.
        QCOMPARE(::seteuid(65534), 0);
        const std::int32_t opened = camera.open();
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(opened, 0);
        const QString failure = QString::fromStdString(camera.openFailure());
        QVERIFY2(failure.contains("permission denied") && failure.contains("video group") &&
                     failure.contains("usermod"),
                 qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_camera_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    CameraDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camera_device.moc"
