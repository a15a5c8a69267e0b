// The live view's pictures: the halving by area against OpenCV's own
// INTER_AREA, which it must match or lie at most one above, and the view
// picture's size, colours and averaging for the frames a camera or a stream
// delivers; its last stretch or shrink, by the nearest pixel, against a plain
// reading of that rule.

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/camera/view/FrameConversion.h"
#include "platform/camera/view/FrameHalving.h"
#include "platform/camera/view/NearestWords.h"

using namespace zentrik;
using namespace zentrik::opencv;

namespace {

// Holds picture conversions against references worked out by OpenCV or in the tests themselves.
// Frames from RandomFrame go through HalveByArea, and Difference compares the result with
// cv::resize byte by byte. NearestToWords and ToViewPicture produce 32-bit words, which Word picks
// out by position. Frames store blue first, while a word holds alpha, red, green and blue from its
// top byte down, so the expected colours are swapped round. ToViewPicture also returns where the
// picture landed, and the tests check that answer along with what had to stay untouched.
cv::Mat RandomFrame(int width, int height, int type)
{
    cv::Mat frame(height, width, type);
    cv::randu(frame, 0, 256);
    return frame;
}

// The first byte of `got` neither equal to nor one above the byte of
// `expected`, or empty when none.
QString Difference(const cv::Mat& got, const cv::Mat& expected)
{
    // Comes first because the loops index both images by the size of `got`; with a smaller
    // `expected` they would read past its end.
    if (got.size() != expected.size() || got.type() != expected.type()) {
        return QString("%1 x %2 type %3, expected %4 x %5 type %6")
            .arg(got.cols)
            .arg(got.rows)
            .arg(got.type())
            .arg(expected.cols)
            .arg(expected.rows)
            .arg(expected.type());
    }
    for (int y = 0; y < got.rows; ++y) {
        // Counts bytes, not pixels, so one loop serves every channel count; it is meant for 8-bit
        // images only.
        for (int x = 0; x < got.cols * got.channels(); ++x) {
            // Bytes are widened to int before the subtraction, so a result that is too low shows
            // as negative and is refused. One above is let through because rounding up in two
            // stages can give it: 0, 1, 0, 0 averaged in pairs gives 1, while their sum over four
            // rounds to 0.
            const int above = got.ptr(y)[x] - expected.ptr(y)[x];
            if (above != 0 && above != 1) {
                return QString("byte %1 of row %2: %3, expected %4 or one more")
                    .arg(x)
                    .arg(y)
                    .arg(got.ptr(y)[x])
                    .arg(expected.ptr(y)[x]);
            }
        }
    }
    return {};
}

// Rows are packed with no gap, so the picture's width is also its stride. There is no bounds
// check: x and y must lie inside the picture.
std::uint32_t Word(const LiveFeed::Picture& picture, int x, int y)
{
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}

}  // namespace

// Buffers and pictures are local to each slot, so no result carries over from one test to the
// next.
class CameraConversionTest : public QObject {
    Q_OBJECT

private slots:
    // Each part must lie inside the 640 x 480 frame, or taking it would throw. The sizes cover
    // stretching, shrinking and copying, with widths that do and do not fill whole vectors.
    void nearest_pixel_words_follow_the_pixel_under_each_centre_data()
    {
        QTest::addColumn<QRect>("part");  // of a 640 x 480 frame
        QTest::addColumn<QSize>("size");
        QTest::newRow("the window's stretch") << QRect(0, 0, 160, 120) << QSize(168, 126);
        QTest::newRow("a shrink of a tenth") << QRect(0, 0, 30, 160) << QSize(27, 148);
        QTest::newRow("a third") << QRect(0, 0, 480, 360) << QSize(160, 120);
        QTest::newRow("part of a wider frame") << QRect(3, 5, 161, 121) << QSize(170, 127);
        QTest::newRow("narrower than a vector") << QRect(0, 0, 5, 4) << QSize(7, 5);
        // Takes the frame's last column, so every read has to land on that single pixel, whichever
        // row is asked for.
        QTest::newRow("one column") << QRect(639, 0, 1, 480) << QSize(1, 13);
        QTest::newRow("the same size") << QRect(0, 0, 64, 48) << QSize(64, 48);
    }

    void nearest_pixel_words_follow_the_pixel_under_each_centre()
    {
        QFETCH(QRect, part);
        QFETCH(QSize, size);
        // Seeded from the row's own sizes, so a failing row sees the same pixels on each run.
        cv::RNG random(part.width() * 7919 + size.width());
        cv::Mat frame(480, 640, CV_8UC3);
        random.fill(frame, cv::RNG::UNIFORM, 0, 256);
        // A view, not a copy: its rows stay 640 pixels apart in memory, however narrow the part
        // is.
        const cv::Mat bgr = frame(cv::Rect(part.x(), part.y(), part.width(), part.height()));
        NearestColumns columns;
        LiveFeed::Picture picture;
        // A plan for other sizes first: it must be made again.
        NearestToWords(bgr, {size.width() + 3, size.height()}, columns, picture);
        // `columns` still holds the plan for a width 3 larger. Used again as it stands, it would
        // pick wrong source columns, and the picture would keep the wrong size.
        NearestToWords(bgr, {size.width(), size.height()}, columns, picture);

        QCOMPARE(QSize(picture.width, picture.height), size);
        QCOMPARE(picture.pixels.size(), std::size_t(size.width()) * std::size_t(size.height()));
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // The centre of target pixel x is x + 1/2; scaled to the source and cut to a whole
                // number, it names the pixel beneath. Doubling both sides keeps this in integers.
                // From 160 to 168 columns, x = 10 gives 21 * 160 / 336 = 10 and x = 11 gives 3680
                // / 336, also 10, so that column shows twice. From 480 to 160, x = 0 gives 1, the
                // middle of three.
                const int sourceX = (2 * x + 1) * bgr.cols / (2 * size.width());
                const int sourceY = (2 * y + 1) * bgr.rows / (2 * size.height());
                const cv::Vec3b pixel = bgr.at<cv::Vec3b>(sourceY, sourceX);
                // The alpha byte is full, as the source has none to pass on.
                const std::uint32_t expected = 0xFF000000u | std::uint32_t(pixel[2]) << 16 |
                                               std::uint32_t(pixel[1]) << 8 | pixel[0];
                // Stops at the first wrong pixel and names the source pixel it should have come
                // from.
                if (Word(picture, x, y) != expected) {
                    QFAIL(qPrintable(QString("(%1, %2) is %3, not %4 from (%5, %6)")
                                         .arg(x)
                                         .arg(y)
                                         .arg(Word(picture, x, y), 8, 16)
                                         .arg(expected, 8, 16)
                                         .arg(sourceX)
                                         .arg(sourceY)));
                }
            }
        }
    }

    void halving_follows_opencvs_area_averaging_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("type");
        // The vector path takes 16 source pixels at a time: whole groups,
        // groups and a tail, a tail alone; odd sizes drop a column or row.
        QTest::newRow("640 x 480 colour") << 640 << 480 << CV_8UC3;
        // 38 is two groups of 16 and 6 pixels over, which halve to 3.
        QTest::newRow("tail of 3 pixels") << 38 << 6 << CV_8UC3;
        // Comes out 17 x 3: the 35th column and the 7th row have no partner to be averaged with.
        QTest::newRow("odd width and height") << 35 << 7 << CV_8UC3;
        QTest::newRow("narrower than a group") << 6 << 2 << CV_8UC3;
        QTest::newRow("grey") << 64 << 10 << CV_8UC1;
        // 42 is two groups of 16 and a tail of 10.
        QTest::newRow("four channels") << 42 << 8 << CV_8UC4;
    }

    void halving_follows_opencvs_area_averaging()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, type);
        const cv::Mat frame = RandomFrame(width, height, type);
        cv::Mat expected;
        // Clearing the lowest bit drops the odd column and row, 35 x 7 becoming 34 x 6, so OpenCV
        // averages exact 2 x 2 blocks. Given all 35 columns it would spread them over 17 and
        // weight them differently. HalveByArea gets the whole frame and has to drop them itself.
        cv::resize(frame(cv::Rect(0, 0, width & ~1, height & ~1)), expected,
                   {width / 2, height / 2}, 0, 0, cv::INTER_AREA);
        cv::Mat half;
        HalveByArea(frame, half);
        QCOMPARE(Difference(half, expected), QString());
    }

    void halving_reads_a_view_into_a_larger_frame_by_its_rows()
    {
        const cv::Mat whole = RandomFrame(100, 20, CV_8UC3);
        // A row holds 192 bytes, but the next starts 300 bytes on. Reading the view as one
        // unbroken block would mix in pixels from outside it.
        const cv::Mat part = whole(cv::Rect(3, 2, 64, 16));  // rows with a gap between them
        cv::Mat expected;
        cv::resize(part, expected, {32, 8}, 0, 0, cv::INTER_AREA);
        cv::Mat half;
        HalveByArea(part, half);
        QCOMPARE(Difference(half, expected), QString());
    }

    // The tighter side of the box sets the scale, and the other side is cut to whole pixels: 1280
    // x 720 in a width of 168 gives 94.5, so 94, and 120 x 640 in a height of 148 gives 27.75, so
    // 27.
    void view_picture_fits_the_box_with_the_aspect_kept_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("640 x 480 in the window's view")
            << QSize(640, 480) << QSize(168, 148) << QSize(168, 126);
        QTest::newRow("160 x 120 stretched")
            << QSize(160, 120) << QSize(168, 148) << QSize(168, 126);
        QTest::newRow("wide stream") << QSize(1280, 720) << QSize(168, 148) << QSize(168, 94);
        QTest::newRow("same size") << QSize(320, 240) << QSize(320, 240) << QSize(320, 240);
        QTest::newRow("tall frame") << QSize(120, 640) << QSize(168, 148) << QSize(27, 148);
    }

    void view_picture_fits_the_box_with_the_aspect_kept()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        QFETCH(QSize, shown);
        // One flat colour, which no averaging or resampling can change, so the expected word is
        // exact.
        const cv::Mat image(frame.height(), frame.width(), CV_8UC3, cv::Scalar(30, 60, 90));
        ViewBuffers work;
        LiveFeed::Picture picture;
        QCOMPARE(ToViewPicture(image, box, work, picture), LiveFeed::Landed::InPicture);
        QCOMPARE(QSize(picture.width, picture.height), shown);
        QCOMPARE(picture.pixels.size(), std::size_t(shown.width()) * std::size_t(shown.height()));
        // The last pixel shows that the picture was filled to its end. 90, 60 and 30 are 0x5A,
        // 0x3C and 0x1E.
        QCOMPARE(Word(picture, shown.width() - 1, shown.height() - 1), 0xFF5A3C1Eu);
    }

    void view_picture_takes_every_pixel_layout_a_camera_delivers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("scale");
        QTest::addColumn<std::uint32_t>("shown");
        // Blue 30, green 60, red 90 where the frame has colour; grey frames
        // show their one channel (the blue value here) in all three.
        QTest::newRow("colour") << CV_8UC3 << 1.0 << 0xFF5A3C1Eu;
        // The frame's alpha of 7 must not reach the word, which stays opaque.
        QTest::newRow("with alpha") << CV_8UC4 << 1.0 << 0xFF5A3C1Eu;
        QTest::newRow("grey") << CV_8UC1 << 1.0 << 0xFF1E1E1Eu;
        // 30 * 257 = 7710 = 0x1E1E, so going from 16 bits to 8 gives back 30. The factor 257 takes
        // 255 to 65535, full scale to full scale.
        QTest::newRow("16-bit colour") << CV_16UC3 << 257.0 << 0xFF5A3C1Eu;
    }

    void view_picture_takes_every_pixel_layout_a_camera_delivers()
    {
        QFETCH(int, type);
        QFETCH(double, scale);
        QFETCH(std::uint32_t, shown);
        const cv::Mat image(480, 640, type, cv::Scalar(30, 60, 90, 7) * scale);
        ViewBuffers work;
        LiveFeed::Picture picture;
        QCOMPARE(ToViewPicture(image, {168, 148}, work, picture), LiveFeed::Landed::InPicture);
        QCOMPARE(Word(picture, 0, 0), shown);
        QCOMPARE(Word(picture, 167, 125), shown);
    }

    // Rows of any other size than the picture's are refused, and the picture is delivered as if
    // none had been offered. A stride of 300 words is 1200 bytes, a multiple of 16, so all rows
    // start alike; 302 words are 8 bytes more, so the alignment alternates from row to row.
    void a_view_picture_goes_into_rows_of_its_size_alone_data()
    {
        QTest::addColumn<QSize>("rows");
        QTest::addColumn<bool>("taken");
        // Where the rows start: streamed past the cache only when each of
        // them starts on 16 bytes.
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("onSixteenBytes");
        QTest::newRow("the size it comes out at, every row on 16 bytes")
            << QSize(168, 126) << true << 300 << true;
        QTest::newRow("the size it comes out at, no row on 16 bytes")
            << QSize(168, 126) << true << 300 << false;
        QTest::newRow("the size it comes out at, every other row on 16 bytes")
            << QSize(168, 126) << true << 302 << true;
        QTest::newRow("a row short") << QSize(168, 125) << false << 300 << true;
        QTest::newRow("a column wider") << QSize(169, 126) << false << 300 << true;
    }

    void a_view_picture_goes_into_rows_of_its_size_alone()
    {
        QFETCH(QSize, rows);
        QFETCH(bool, taken);
        QFETCH(int, stride);
        QFETCH(bool, onSixteenBytes);
        cv::Mat frame(480, 640, CV_8UC3);
        cv::RNG(7).fill(frame, cv::RNG::UNIFORM, 0, 256);
        ViewBuffers work;
        LiveFeed::Picture expected;
        // The same frame converted without rows is the reference for both outcomes.
        QCOMPARE(ToViewPicture(frame, {168, 148}, work, expected), LiveFeed::Landed::InPicture);

        // The rows lie inside a wider, taller image, as in a window's backing store.
        constexpr int kTop = 3;
        // Its top byte is not 0xFF, so no opaque picture word can be mistaken for it.
        constexpr std::uint32_t kUntouched = 0x12345678u;
        std::vector<std::uint32_t> store(std::size_t(stride) * 140, kUntouched);
        int left = 4;
        // Words are 4 bytes, so at most three steps reach a 16-byte boundary. The search starts at
        // 4 to leave a margin on the left, where a write ahead of the row would show.
        while (reinterpret_cast<std::uintptr_t>(store.data() + kTop * stride + left) % 16 != 0) {
            ++left;
        }
        // One word further on is 4 bytes off the boundary, and at a stride of 300 each row then
        // misses it.
        left += onSixteenBytes ? 0 : 1;
        const LiveFeed::Rows target{rows, store.data() + kTop * stride + left, stride};
        LiveFeed::Picture picture;
        // A marked picture of one pixel: when the rows are taken it must come back just so, and
        // when they are not it must be replaced.
        picture.width = 1;
        picture.height = 1;
        picture.pixels = {kUntouched};
        const LiveFeed::Landed landed = ToViewPicture(frame, {168, 148}, work, picture, &target);

        QCOMPARE(landed, taken ? LiveFeed::Landed::InRows : LiveFeed::Landed::InPicture);
        QCOMPARE(picture.pixels, taken ? std::vector<std::uint32_t>{kUntouched} : expected.pixels);
        // Goes over the whole store, margins included, so a write outside the target is caught as
        // well as a wrong pixel inside it. With refused rows not one word may change.
        for (int y = 0; y < 140; ++y) {
            for (int x = 0; x < stride; ++x) {
                const bool inRows =
                    taken && x >= left && x < left + 168 && y >= kTop && y < kTop + 126;
                const std::uint32_t want = inRows ? Word(expected, x - left, y - kTop) : kUntouched;
                const std::uint32_t word = store[std::size_t(y) * stride + std::size_t(x)];
                if (word != want) {
                    QFAIL(qPrintable(QString("(%1, %2) of the store is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(word, 8, 16)
                                         .arg(want, 8, 16)));
                }
            }
        }
    }

    void fine_detail_is_averaged_rather_than_aliased()
    {
        // Columns alternating black and white: an average shows mid grey;
        // sampling would show stripes of black or white instead.
        cv::Mat stripes(480, 640, CV_8UC3, cv::Scalar::all(0));
        // Each pair of columns holds 0 and 255, whose mean of 127.5 rounds up to 128.
        for (int x = 1; x < stripes.cols; x += 2) {
            stripes.col(x).setTo(cv::Scalar::all(255));
        }
        ViewBuffers work;
        LiveFeed::Picture picture;
        QCOMPARE(ToViewPicture(stripes, {168, 148}, work, picture), LiveFeed::Landed::InPicture);
        for (const std::uint32_t word : picture.pixels) {
            const int blue = int(word & 0xFF);
            QVERIFY2(blue == 128, qPrintable(QString("blue %1, not the mean 128").arg(blue)));
        }
    }

    // Nothing to show, whether frame or box, is an ordinary case and is answered with Nowhere; a
    // pixel type that cannot be converted throws.
    void a_frame_that_cannot_be_shown_leaves_the_picture_as_it_was_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("refused");  // with an exception, rather than false
        QTest::newRow("no frame") << CV_8UC3 << QSize(0, 0) << QSize(160, 120) << false;
        QTest::newRow("empty box") << CV_8UC3 << QSize(160, 120) << QSize(0, 0) << false;
        QTest::newRow("two channels") << CV_8UC2 << QSize(160, 120) << QSize(160, 120) << true;
        QTest::newRow("float pixels") << CV_32FC3 << QSize(160, 120) << QSize(160, 120) << true;
    }

    void a_frame_that_cannot_be_shown_leaves_the_picture_as_it_was()
    {
        QFETCH(int, type);
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        QFETCH(bool, refused);
        ViewBuffers work;
        LiveFeed::Picture picture;
        // Fills the picture first, so that there is something to lose.
        QCOMPARE(ToViewPicture(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(9)), {160, 120}, work,
                               picture),
                 LiveFeed::Landed::InPicture);
        const LiveFeed::Picture before = picture;

        const cv::Mat image(frame.height(), frame.width(), type, cv::Scalar::all(50));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(std::exception, ToViewPicture(image, box, work, picture));
        } else {
            QCOMPARE(ToViewPicture(image, box, work, picture), LiveFeed::Landed::Nowhere);
        }
        // Checked after both outcomes, so an exception too must leave the size and pixels alone.
        QCOMPARE(QSize(picture.width, picture.height), QSize(160, 120));
        QCOMPARE(picture.pixels, before.pixels);
    }
};

// Unlike QTEST_APPLESS_MAIN, this creates an application object before the slots run.
QTEST_MAIN(CameraConversionTest)
#include "tst_camera_conversion.moc"
