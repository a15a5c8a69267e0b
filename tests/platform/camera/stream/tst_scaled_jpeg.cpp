// MJPEG frames decoded scaled, as a stream's frames are: the scale chosen
// for the picture size wanted, colour edges kept where a shrink would put
// them, and every frame it should not or cannot decode handed back without a
// word on stderr.

#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/camera/shared/JpegDamage.h"
#include "platform/camera/stream/ScaledJpeg.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/support/DescriptorTwoCapture.h"

using namespace zentrik::opencv;
using zentrik::testing::CorruptInScan;
using zentrik::testing::CutInScan;
using zentrik::testing::DescriptorTwoCapture;
using zentrik::testing::JpegClaiming;

Q_DECLARE_METATYPE(ScaledJpeg::Result)
Q_DECLARE_METATYPE(JpegDamage)

namespace {

using Bytes = std::vector<std::uint8_t>;
const cv::Size kLeast{160, 120};

// A camera's view: a gradient with grain, and a red disc, the target.
cv::Mat Scene(cv::Size size)
{
    cv::Mat scene(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            scene.at<cv::Vec3b>(y, x) = {std::uint8_t(x * 255 / size.width),
                                         std::uint8_t(y * 255 / size.height), 90};
        }
    }
    cv::Mat grain(size, CV_8UC3);
    cv::theRNG().state = 7;
    cv::randu(grain, 0, 24);
    scene += grain;
    cv::circle(scene, {size.width / 2, size.height * 5 / 8}, size.height / 8, {30, 30, 220},
               cv::FILLED);
    return scene;
}

Bytes Encoded(const cv::Mat& picture)
{
    Bytes jpeg;
    cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
    return jpeg;
}

ScaledJpeg::Result Decode(const Bytes& jpeg, cv::Mat& frame, cv::Size& stated)
{
    ScaledJpeg decoder;
    return decoder.decode(jpeg.data(), jpeg.size(), kLeast, frame, stated);
}

}  // namespace

class ScaledJpegTest : public QObject {
    Q_OBJECT

private slots:
    void scales_to_the_smallest_size_that_serves_data()
    {
        QTest::addColumn<QSize>("stream");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("VGA, a quarter") << QSize(640, 480) << QSize(160, 120);
        QTest::newRow("QVGA, a half") << QSize(320, 240) << QSize(160, 120);
        QTest::newRow("HD, a quarter") << QSize(1280, 720) << QSize(320, 180);
        QTest::newRow("full HD, an eighth") << QSize(1920, 1080) << QSize(240, 135);
        QTest::newRow("odd size, rounded up") << QSize(642, 482) << QSize(161, 121);
        QTest::newRow("5 MP, an eighth at most") << QSize(2592, 1944) << QSize(324, 243);
    }
    void scales_to_the_smallest_size_that_serves()
    {
        QFETCH(QSize, stream);
        QFETCH(QSize, decoded);
        cv::Mat frame;
        cv::Size stated;
        QCOMPARE(Decode(Encoded(Scene({stream.width(), stream.height()})), frame, stated),
                 ScaledJpeg::Result::Decoded);
        QCOMPARE(QSize(frame.cols, frame.rows), decoded);
        QCOMPARE(frame.type(), CV_8UC3);
    }

    // Each colour component is scaled to the output's grid: the disc's rim
    // keeps its colour, which a decoder that scales the subsampled chroma
    // a further four times smears by a hundred levels and more.
    void keeps_colours_where_a_shrink_puts_them()
    {
        const cv::Mat scene = Scene({640, 480});
        cv::Mat shrunk;
        cv::resize(scene, shrunk, kLeast, 0, 0, cv::INTER_AREA);
        cv::Mat frame;
        cv::Size stated;
        QCOMPARE(Decode(Encoded(scene), frame, stated), ScaledJpeg::Result::Decoded);
        QCOMPARE(stated, cv::Size(640, 480));
        cv::Mat difference;
        cv::absdiff(frame, shrunk, difference);
        double worst = 0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        QVERIFY2(worst <= 24, qPrintable(QString("a pixel is off by %1").arg(worst)));
    }

    void grey_frames_come_out_as_colour()
    {
        const cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(77));
        cv::Mat frame;
        cv::Size stated;
        QCOMPARE(Decode(Encoded(grey), frame, stated), ScaledJpeg::Result::Decoded);
        QCOMPARE(frame.type(), CV_8UC3);
        const cv::Vec3b centre = frame.at<cv::Vec3b>(60, 80);
        QVERIFY(std::abs(centre[0] - 77) <= 2 && centre[0] == centre[1] && centre[1] == centre[2]);
    }

    void hands_back_what_it_does_not_scale_data()
    {
        QTest::addColumn<Bytes>("jpeg");
        QTest::addColumn<cv::Size>("stated");
        QTest::newRow("already the size") << Encoded(Scene({160, 120})) << cv::Size(160, 120);
        QTest::newRow("short of twice the size")
            << Encoded(Scene({300, 240})) << cv::Size(300, 240);
        QTest::newRow("a long strip") << Encoded(Scene({9000, 16})) << cv::Size(9000, 16);
        // Its decoder refuses it by the size limit, in its own words.
        QTest::newRow("a few bytes claiming 40000 x 40000")
            << JpegClaiming(40000, 40000) << cv::Size(40000, 40000);
    }
    void hands_back_what_it_does_not_scale()
    {
        QFETCH(Bytes, jpeg);
        QFETCH(cv::Size, stated);
        cv::Mat frame;
        cv::Size told;
        QCOMPARE(Decode(jpeg, frame, told), ScaledJpeg::Result::NotScaled);
        QCOMPARE(told, stated);
        QVERIFY(frame.empty());
    }

    // A damaged frame is never concealed: libjpeg's guess at the missing
    // rows would be steered on. What libjpeg cannot even start on is left to
    // the caller's decoder.
    void refuses_damage_quietly_data()
    {
        QTest::addColumn<Bytes>("jpeg");
        QTest::addColumn<ScaledJpeg::Result>("result");
        QTest::addColumn<JpegDamage>("damage");
        const Bytes whole = Encoded(Scene({640, 480}));
        QTest::newRow("cut at a tenth of its scan")
            << CutInScan(whole, 0.1) << ScaledJpeg::Result::Damaged << JpegDamage::CutShort;
        QTest::newRow("cut just before its end marker")
            << CutInScan(whole, 1.0) << ScaledJpeg::Result::Damaged << JpegDamage::CutShort;
        QTest::newRow("a header claiming more than its data")
            << JpegClaiming(2000, 2000) << ScaledJpeg::Result::Damaged << JpegDamage::Corrupt;
        QTest::newRow("garbage in its scan")
            << CorruptInScan(whole) << ScaledJpeg::Result::Damaged << JpegDamage::Corrupt;
        Bytes noise(4000);
        cv::randu(cv::Mat(1, int(noise.size()), CV_8UC1, noise.data()), 0, 256);
        QTest::newRow("noise") << noise << ScaledJpeg::Result::Failed << JpegDamage::None;
        QTest::newRow("nothing") << Bytes{} << ScaledJpeg::Result::Failed << JpegDamage::None;
    }
    // A decoder used again after a failure decodes the next frame.
    void refuses_damage_quietly()
    {
        QFETCH(Bytes, jpeg);
        QFETCH(ScaledJpeg::Result, result);
        QFETCH(JpegDamage, damage);
        ScaledJpeg decoder;
        cv::Mat frame;
        cv::Size stated;
        DescriptorTwoCapture stderrOfProcess;
        QCOMPARE(decoder.decode(jpeg.data(), jpeg.size(), kLeast, frame, stated), result);
        QCOMPARE(stderrOfProcess.text(), QString());
        QVERIFY(frame.empty());
        if (result == ScaledJpeg::Result::Damaged) {
            QCOMPARE(decoder.damage(), damage);
        }
        const Bytes whole = Encoded(Scene({640, 480}));
        cv::Mat next;
        QCOMPARE(decoder.decode(whole.data(), whole.size(), kLeast, next, stated),
                 ScaledJpeg::Result::Decoded);
        QCOMPARE(next.size(), kLeast);
    }

    // The first marker met going back from the end decides, so an end
    // marker inside an earlier segment (an Exif thumbnail's) is not taken
    // for the frame's own.
    void finds_the_end_only_after_the_last_scan_data()
    {
        QTest::addColumn<Bytes>("jpeg");
        QTest::addColumn<bool>("ends");
        const Bytes whole = Encoded(Scene({160, 120}));
        QTest::newRow("whole") << whole << true;
        Bytes trailed = whole;
        trailed.insert(trailed.end(), {'\r', '\n', 0, 0});
        QTest::newRow("whole, padded after its end") << trailed << true;
        QTest::newRow("cut in its scan") << CutInScan(whole, 0.5) << false;
        Bytes thumbnailed = whole;
        const Bytes app1{0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00};
        thumbnailed.insert(thumbnailed.begin() + 2, app1.begin(), app1.end());
        QTest::newRow("an end marker in an early segment, cut in its scan")
            << CutInScan(thumbnailed, 0.5) << false;
        QTest::newRow("a single byte") << Bytes{0xD9} << false;
    }
    void finds_the_end_only_after_the_last_scan()
    {
        QFETCH(Bytes, jpeg);
        QFETCH(bool, ends);
        QCOMPARE(HasJpegEnd(jpeg.data(), jpeg.size()), ends);
    }
};

QTEST_GUILESS_MAIN(ScaledJpegTest)
#include "tst_scaled_jpeg.moc"
