// Which V4L2 nodes are read as cameras, from their device capabilities
// alone: a media-controller camera is refused before anything streams on
// it, naming what reads it.

#include <linux/videodev2.h>
#include <QtTest>

#include "platform/camera/v4l2/CaptureCapability.h"

using zentrik::opencv::CaptureCapabilityFailure;

class CaptureCapabilityTest : public QObject {
    Q_OBJECT

private slots:
    void the_node_kind_decides_whether_it_is_read_data()
    {
        QTest::addColumn<quint32>("caps");
        QTest::addColumn<QString>("named");  // empty: read as a camera

        const quint32 streaming = V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;
        QTest::newRow("webcam") << quint32(V4L2_CAP_VIDEO_CAPTURE | streaming) << "";
        // vimc, CSI and ISP nodes capture video too, but only once their
        // pipeline is linked through the media device.
        QTest::newRow("media-controller capture")
            << quint32(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_IO_MC | V4L2_CAP_STREAMING)
            << "--camera libcamera";
        QTest::newRow("media-controller multi-planar")
            << quint32(V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_IO_MC | V4L2_CAP_STREAMING)
            << "--camera libcamera";
        QTest::newRow("multi-planar")
            << quint32(V4L2_CAP_VIDEO_CAPTURE_MPLANE | streaming) << "multi-planar";
        QTest::newRow("metadata") << quint32(V4L2_CAP_META_CAPTURE | streaming) << "metadata";
        QTest::newRow("output") << quint32(V4L2_CAP_VIDEO_OUTPUT | streaming) << "output";
        QTest::newRow("radio") << quint32(V4L2_CAP_RADIO | V4L2_CAP_TUNER)
                               << "not a video capture device";
    }

    void the_node_kind_decides_whether_it_is_read()
    {
        QFETCH(quint32, caps);
        QFETCH(QString, named);

        const QString failure = QString::fromStdString(CaptureCapabilityFailure(caps));
        if (named.isEmpty()) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        } else {
            QVERIFY2(failure.contains(named), qPrintable(failure));
        }
    }
};

QTEST_GUILESS_MAIN(CaptureCapabilityTest)
#include "tst_capture_capability.moc"
