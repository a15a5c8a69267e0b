// What `--camera SOURCE` becomes: the kind of source, where it is, and
// whether it is live.

#include <QtTest>

#include "platform/camera/shared/CameraSource.h"

using zentrik::CameraSource;
using Kind = CameraSource::Kind;

Q_DECLARE_METATYPE(CameraSource::Kind)

class CameraSourceTest : public QObject {
    Q_OBJECT

private slots:
    void text_names_the_source_kind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("live");

        QTest::newRow("empty: the first camera") << "" << Kind::FirstCamera << "" << true;
        QTest::newRow("blanks only") << "  \t" << Kind::FirstCamera << "" << true;
        QTest::newRow("index 0") << "0" << Kind::Camera << "/dev/video0" << true;
        QTest::newRow("index 2, padded") << " 2 " << Kind::Camera << "/dev/video2" << true;
        QTest::newRow("device path") << "/dev/video3" << Kind::Camera << "/dev/video3" << true;
        QTest::newRow("udev name") << "/dev/v4l/by-id/usb-cam-video-index0" << Kind::Camera
                                   << "/dev/v4l/by-id/usb-cam-video-index0" << true;
        QTest::newRow("http") << "http://cam.local:8080/video.mjpg" << Kind::Stream
                              << "http://cam.local:8080/video.mjpg" << true;
        QTest::newRow("https, capitals")
            << "HTTPS://cam/x" << Kind::Stream << "HTTPS://cam/x" << true;
        QTest::newRow("rtsp") << "rtsp://10.0.0.5/live" << Kind::Stream << "rtsp://10.0.0.5/live"
                              << true;
        QTest::newRow("padded sequence")
            << "frames/%03d.png" << Kind::ImageSequence << "frames/%03d.png" << false;
        QTest::newRow("plain sequence")
            << "/tmp/shot%d.jpg" << Kind::ImageSequence << "/tmp/shot%d.jpg" << false;
        QTest::newRow("video file") << "clip.avi" << Kind::VideoFile << "clip.avi" << false;
        QTest::newRow("path with blanks")
            << "/tmp/my run.mp4" << Kind::VideoFile << "/tmp/my run.mp4" << false;
        QTest::newRow("percent, no number") << "100%.avi" << Kind::VideoFile << "100%.avi" << false;
        QTest::newRow("long number is a file") << "12345" << Kind::VideoFile << "12345" << false;
        QTest::newRow("libcamera: its first camera")
            << "libcamera" << Kind::Libcamera << "" << true;
        QTest::newRow("libcamera, no id after the colon")
            << " libcamera: " << Kind::Libcamera << "" << true;
        QTest::newRow("libcamera id, taken whole")
            << "libcamera:\\_SB_.PCI0.XHC_.RHUB.HS08-8:1.0-5986:2115@1" << Kind::Libcamera
            << "\\_SB_.PCI0.XHC_.RHUB.HS08-8:1.0-5986:2115@1" << true;
        QTest::newRow("vimc's id") << "libcamera:platform/vimc.0 Sensor B" << Kind::Libcamera
                                   << "platform/vimc.0 Sensor B" << true;
        QTest::newRow("a file that starts like it")
            << "libcamera.avi" << Kind::VideoFile << "libcamera.avi" << false;
        QTest::newRow("another scheme")
            << "libcamerax:1" << Kind::VideoFile << "libcamerax:1" << false;
    }

    void text_names_the_source_kind()
    {
        QFETCH(QString, text);
        QFETCH(Kind, kind);
        QFETCH(QString, location);
        QFETCH(bool, live);

        const CameraSource source = CameraSource::parse(text.toStdString());
        QCOMPARE(source.kind, kind);
        QCOMPARE(QString::fromStdString(source.location), location);
        QCOMPARE(source.isLive(), live);
        if (!location.isEmpty()) {
            QVERIFY2(QString::fromStdString(source.describe()).contains(location),
                     qPrintable(QString::fromStdString(source.describe())));
        }
    }

    // A suffix "@N" picks a camera's input; elsewhere an "@" is the
    // source's own (a URL's user, a file's name).
    void an_input_suffix_picks_a_camera_input_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asCardName");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("input");

        QTest::newRow("node") << "/dev/video0@1" << false << Kind::Camera << "/dev/video0" << 1;
        QTest::newRow("index") << " 2@3 " << false << Kind::Camera << "/dev/video2" << 3;
        QTest::newRow("no suffix") << "/dev/video0" << false << Kind::Camera << "/dev/video0" << -1;
        QTest::newRow("not a number")
            << "/dev/video0@x" << false << Kind::Camera << "/dev/video0@x" << -1;
        QTest::newRow("a URL's user")
            << "rtsp://cam@10.0.0.5/1" << false << Kind::Stream << "rtsp://cam@10.0.0.5/1" << -1;
        QTest::newRow("a file's name")
            << "clip@2.avi" << false << Kind::VideoFile << "clip@2.avi" << -1;
        QTest::newRow("card name") << "UVC Camera (046d:0825)@1" << true << Kind::CardName
                                   << "UVC Camera (046d:0825)" << 1;
        QTest::newRow("card name, no suffix") << "vivid" << true << Kind::CardName << "vivid" << -1;
    }

    void an_input_suffix_picks_a_camera_input()
    {
        QFETCH(QString, text);
        QFETCH(bool, asCardName);
        QFETCH(Kind, kind);
        QFETCH(QString, location);
        QFETCH(int, input);

        const CameraSource source = asCardName ? CameraSource::asCardName(text.toStdString())
                                               : CameraSource::parse(text.toStdString());
        QCOMPARE(source.kind, kind);
        QCOMPARE(QString::fromStdString(source.location), location);
        QCOMPARE(source.input, input);
    }

    void a_password_in_a_url_stays_out_of_messages()
    {
        const CameraSource source = CameraSource::parse("rtsp://admin:s3cret@10.0.0.5:554/live");
        QCOMPARE(source.location, std::string("rtsp://admin:s3cret@10.0.0.5:554/live"));
        QCOMPARE(source.describe(), std::string("stream rtsp://admin:***@10.0.0.5:554/live"));
    }
};

QTEST_GUILESS_MAIN(CameraSourceTest)
#include "tst_camera_source.moc"
