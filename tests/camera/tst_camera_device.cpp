// The camera control on a physical V4L2 camera, /dev/video0. Exits 77
// (skipped) on a machine without one.

#include <QtTest>

#include <filesystem>

#include "platform/opencv/OpenCvCameraControl.h"
#include "tests/camera/TestPictures.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;

class CameraDeviceTest : public QObject {
    Q_OBJECT

private slots:
    // Opens the camera, asks for the tracker's picture format, applies the start-up settings and
    // then grabs twice, as both size and freshness need checking.
    void the_first_camera_delivers_fresh_pictures_and_takes_the_start_up_settings()
    {
        OpenCvCameraControl camera;
        QVERIFY2(camera.open() != 0, camera.openFailure().c_str());
        // The grabs are measured against kFrameBytes, so the size asked for comes from the same
        // class's frame constants.
        camera.pictureFormat(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, 24, 0);
        // Not every camera offers these; a refusal must be 0, never a throw.
        camera.setting(22, 0);
        camera.setting(24, 0);
        camera.setting(8, 100);
        camera.setting(23, 10);

        std::string failure;
        QCOMPARE(int(Grab(camera, &failure).size()), modImageProcess::kFrameBytes);
        // The arrival is kept before the second grab, because a size check alone would also pass
        // for one picture handed out twice.
        const auto first = camera.lastPictureArrival();
        QCOMPARE(int(Grab(camera, &failure).size()), modImageProcess::kFrameBytes);
        QVERIFY2(camera.lastPictureArrival() > first,
                 "the second grab handed out the first frame again");
    }
};

int main(int argc, char** argv)
{
    // Checked before any test runs, so a missing node gives a skip and not a failed open().
    if (!std::filesystem::exists("/dev/video0")) {
        std::fprintf(stderr, "no /dev/video0 on this machine: skipped\n");
        return 77;
    }
    QCoreApplication app(argc, argv);
    CameraDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camera_device.moc"
