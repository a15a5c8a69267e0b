// Opening a libcamera camera that is not there, through the real libcamera:
// the line names the camera asked for and what to do. (The cameras
// themselves are read in the test machine, tests/device/.)

#include <QtTest>

#include "platform/camera/OpenCvCameraControl.h"
#include "tests/support/ErrorFacts.h"

using zentrik::CameraSource;
using zentrik::OpenCvCameraControl;
using zentrik::testing::Lacking;

class LibcameraOpenTest : public QObject {
    Q_OBJECT

private slots:
    void an_unknown_id_is_named_with_the_remedy()
    {
        OpenCvCameraControl camera(CameraSource::parse("libcamera:/base/nosuch/Sensor Z"));
        QStringList notices;
        camera.setNotice([&](const std::string& line) { notices << QString::fromStdString(line); });
        QCOMPARE(camera.open(), 0);
        // Without a camera libcamera has none to list; with one (vimc in the
        // test machine), it names the ids it has.
        const QString failure = QString::fromStdString(camera.openFailure());
        QCOMPARE(
            Lacking(failure, "cannot open libcamera camera '/base/nosuch/Sensor Z'", {"libcamera"},
                    failure.contains("finds no camera") ? "--camera" : "--list-cameras"),
            QString());
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join('\n')));
    }
};

QTEST_GUILESS_MAIN(LibcameraOpenTest)
#include "tst_libcamera_open.moc"
