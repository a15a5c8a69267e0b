// A libcamera viewfinder buffer copied out as the BGR frame the grab takes:
// each format's bytes in the right channels, rows read `stride` apart with
// their padding left out, and a buffer too short for its layout refused.
// vimc pads no row, so only here does a stride wider than a row get tested.

#include <QtTest>
#include <cstdint>
#include <vector>

#include <libcamera/formats.h>

#include "platform/camera/libcamera/LibcameraFrame.h"

using zentrik::opencv::FrameLayout;
using zentrik::opencv::PreferredFormat;
using zentrik::opencv::ToBgrFrame;
namespace formats = libcamera::formats;

Q_DECLARE_METATYPE(libcamera::PixelFormat)
Q_DECLARE_METATYPE(std::vector<libcamera::PixelFormat>)

namespace {

constexpr std::uint8_t kPadding = 0xEE;

// A byte unlike its neighbours in every direction, never the padding's.
std::uint8_t Byte(int x, int y, int c)
{
    return std::uint8_t((x * 5 + y * 17 + c * 61) % 200);
}

// Rows of `bytesPerPixel` * width bytes, each padded to `stride`.
std::vector<std::uint8_t> Plane(int width, int height, int bytesPerPixel, unsigned stride)
{
    std::vector<std::uint8_t> plane(std::size_t(stride) * height, kPadding);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < bytesPerPixel; ++c) {
                plane[std::size_t(y) * stride + x * bytesPerPixel + c] = Byte(x, y, c);
            }
        }
    }
    return plane;
}

}  // namespace

class LibcameraFrameTest : public QObject {
    Q_OBJECT

private slots:
    // `blue`, `green`, `red`: which byte of a pixel in memory lands in each
    // of OpenCV's channels.
    void each_format_lands_in_its_channels_padding_left_out_data()
    {
        QTest::addColumn<libcamera::PixelFormat>("format");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::addColumn<unsigned>("stride");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("red");

        // A Pi's ISP pads 160-pixel rows of RGB888 to 512 bytes, 480 of them
        // pixels.
        QTest::newRow("RGB888 is BGR in memory, rows padded")
            << formats::RGB888 << 3 << 512u << 0 << 1 << 2;
        QTest::newRow("RGB888, rows unpadded") << formats::RGB888 << 3 << 480u << 0 << 1 << 2;
        QTest::newRow("BGR888 (vimc's) is RGB in memory")
            << formats::BGR888 << 3 << 496u << 2 << 1 << 0;
        QTest::newRow("XRGB8888: B, G, R, X") << formats::XRGB8888 << 4 << 704u << 0 << 1 << 2;
        QTest::newRow("XBGR8888: R, G, B, X") << formats::XBGR8888 << 4 << 640u << 2 << 1 << 0;
    }

    void each_format_lands_in_its_channels_padding_left_out()
    {
        QFETCH(libcamera::PixelFormat, format);
        QFETCH(int, bytesPerPixel);
        QFETCH(unsigned, stride);
        QFETCH(int, blue);
        QFETCH(int, green);
        QFETCH(int, red);

        const int width = 160, height = 3;
        const std::vector<std::uint8_t> plane = Plane(width, height, bytesPerPixel, stride);
        cv::Mat frame;
        std::string why;
        QVERIFY2(ToBgrFrame(plane, {format, width, height, stride}, frame, why), why.c_str());

        QCOMPARE(frame.type(), CV_8UC3);
        QCOMPARE(frame.cols, width);
        QCOMPARE(frame.rows, height);
        // The frame is the grab's own: the buffer goes back to the camera.
        QVERIFY(frame.data < plane.data() || frame.data >= plane.data() + plane.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const cv::Vec3b pixel = frame.at<cv::Vec3b>(y, x);
                const cv::Vec3b wanted(Byte(x, y, blue), Byte(x, y, green), Byte(x, y, red));
                if (pixel != wanted) {
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3 %4 %5, not %6 %7 %8")
                                         .arg(x)
                                         .arg(y)
                                         .arg(pixel[0])
                                         .arg(pixel[1])
                                         .arg(pixel[2])
                                         .arg(wanted[0])
                                         .arg(wanted[1])
                                         .arg(wanted[2])));
                }
            }
        }
    }

    // Packed 4:2:2, each pixel pair sharing its colour: mid grey stays grey,
    // whatever the padding holds.
    void packed_yuv_reads_past_its_padding()
    {
        const int width = 4, height = 2;
        const unsigned stride = 16;
        std::vector<std::uint8_t> plane(stride * height, kPadding);
        for (int y = 0; y < height; ++y) {
            for (int i = 0; i < width * 2; ++i) {
                plane[y * stride + i] = 128;  // Y, U, Y, V all mid
            }
        }
        cv::Mat frame;
        std::string why;
        QVERIFY2(ToBgrFrame(plane, {formats::YUYV, width, height, stride}, frame, why),
                 why.c_str());
        QCOMPARE(frame.size(), cv::Size(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    QVERIFY(std::abs(frame.at<cv::Vec3b>(y, x)[c] - 128) <= 2);
                }
            }
        }
    }

    void a_buffer_that_does_not_fit_its_layout_is_refused_data()
    {
        QTest::addColumn<libcamera::PixelFormat>("format");
        QTest::addColumn<unsigned>("stride");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("named");

        // 4x2 RGB888 in rows of 16: the last row needs its 12 pixel bytes only.
        QTest::newRow("the last row without its padding is enough")
            << formats::RGB888 << 16u << 28 << true << "";
        QTest::newRow("a byte short") << formats::RGB888 << 16u << 27 << false << "27 bytes";
        QTest::newRow("a stride shorter than a row")
            << formats::RGB888 << 8u << 64 << false << "rows of 8 bytes";
        QTest::newRow("a format it cannot convert") << formats::NV12 << 4u << 64 << false << "NV12";
    }

    void a_buffer_that_does_not_fit_its_layout_is_refused()
    {
        QFETCH(libcamera::PixelFormat, format);
        QFETCH(unsigned, stride);
        QFETCH(int, bytes);
        QFETCH(bool, taken);
        QFETCH(QString, named);

        const std::vector<std::uint8_t> plane(std::size_t(bytes), 1);
        cv::Mat frame;
        std::string why;
        QCOMPARE(ToBgrFrame(plane, {format, 4, 2, stride}, frame, why), taken);
        QVERIFY2(QString::fromStdString(why).contains(named), why.c_str());
    }

    void the_best_format_offered_is_chosen_data()
    {
        QTest::addColumn<std::vector<libcamera::PixelFormat>>("offered");
        QTest::addColumn<libcamera::PixelFormat>("chosen");

        QTest::newRow("RGB888 needs only a copy")
            << std::vector{formats::YUYV, formats::BGR888, formats::RGB888} << formats::RGB888;
        QTest::newRow("vimc's BGR888 before YUV")
            << std::vector{formats::YUYV, formats::BGR888} << formats::BGR888;
        QTest::newRow("none it converts")
            << std::vector{formats::NV12, formats::SBGGR10} << libcamera::PixelFormat();
    }

    void the_best_format_offered_is_chosen()
    {
        QFETCH(std::vector<libcamera::PixelFormat>, offered);
        QFETCH(libcamera::PixelFormat, chosen);
        QCOMPARE(PreferredFormat(offered), chosen);
    }
};

QTEST_GUILESS_MAIN(LibcameraFrameTest)
#include "tst_libcamera_frame.moc"
