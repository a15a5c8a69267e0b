// The camera control on recorded sources (PNG sequences, MJPG videos the
// test writes): the BMP pictures it hands out, replay in order, the end of a
// recording, the copy's room check, formats, settings and open failures, and
// OpenCV's errors as the messages carry them.
// Runs under a QCoreApplication: the control needs no widgets.

#include <QTcpServer>
#include <QtTest>

#include <memory>

#include <opencv2/imgproc.hpp>

#include "platform/ControlError.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/support/DescriptorTwoCapture.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

using modImageProcess::kFrameBytes;
using modImageProcess::kFrameHeight;
using modImageProcess::kFrameWidth;

// Frame i of a numbered recording: a grey level nobody confuses with its
// neighbours', even after JPEG.
Bgr NumberedColour(int i)
{
    // Ten frames run from 10 to 226. Index 10 gives 250 and still fits a byte; index 11 would give
    // 274 and wrap to 18.
    const auto level = std::uint8_t(10 + 24 * i);
    return {level, level, level};
}

// A loopback port nothing listens on (it did a moment ago, for us).
quint16 ClosedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port; the server closes as it goes out of scope, after
    // its number has been read.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

std::unique_ptr<OpenCvCameraControl> Opened(const QString& source)
{
    auto camera = std::make_unique<OpenCvCameraControl>(CameraSource::parse(source.toStdString()));
    if (camera->open() == 0) {
        // qFatal ends the whole run, so a caller never gets a closed camera and need not check the
        // pointer or the open result.
        qFatal("cannot open the test's own source: %s", camera->openFailure().c_str());
    }
    return camera;
}

}  // namespace

// Recordings are written under one temporary directory that lasts as long as the test object, so
// tests must pick names of their own. Qt Test runs a slot ending in _data before the test of the
// same name, which then runs once per row; several recordings are made there.
class CameraReplayTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Takes connections (the system does, for it) and never answers.
    QTcpServer silent_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A sequence of `count` numbered 160 x 120 frames; returns its pattern.
    QString numberedSequence(const QString& name, int count)
    {
        QDir().mkpath(path(name));
        for (int i = 0; i < count; ++i) {
            // The number is padded with zeros to three digits, 7 becoming 007.png, to match the
            // %03d of the pattern returned.
            WritePng(path(name + QString("/%1.png").arg(i, 3, 10, QChar('0'))),
                     TestImage::uniform(160, 120, NumberedColour(i)));
        }
        return path(name + "/%03d.png");
    }

    QString numberedVideo(const QString& name, int count)
    {
        std::vector<TestImage> frames;
        for (int i = 0; i < count; ++i) {
            frames.push_back(TestImage::uniform(160, 120, NumberedColour(i)));
        }
        WriteMjpgVideo(path(name), frames);
        return path(name);
    }

    // A one-frame sequence of `image`.
    QString sequenceOf(const QString& name, const TestImage& image, int channels = 3)
    {
        QDir().mkpath(path(name));
        WritePng(path(name + "/0.png"), image, channels);
        return path(name + "/%d.png");
    }

private slots:
    // Runs before the other tests: without a directory no recording could be written, and Qt Test
    // then skips the rest.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void size_query_gives_the_bmp_size_and_the_copy_fills_it_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("MJPG video") << numberedVideo("size.avi", 2);
        QTest::newRow("PNG sequence") << numberedSequence("size", 2);
    }

    void size_query_gives_the_bmp_size_and_the_copy_fills_it()
    {
        QFETCH(QString, source);
        auto camera = Opened(source);
        std::int32_t size = -1;
        // A null buffer makes this a size query: it sets size, which starts at -1 so that a value
        // left untouched would show.
        QVERIFY(camera->pictureCopy(0, 24, nullptr, size, "") != 0);
        QCOMPARE(size, kFrameBytes);

        // Sixteen bytes of 0xAA after the picture's room act as a guard; the size from the query
        // goes back in as the room.
        std::vector<std::uint8_t> buffer(kFrameBytes + 16, 0xAA);
        QVERIFY(camera->pictureCopy(0, 24, buffer.data(), size, "") != 0);
        QCOMPARE(size, kFrameBytes);
        QCOMPARE(buffer[kFrameBytes], std::uint8_t(0xAA));  // nothing past the picture
    }

    void picture_is_a_bottom_up_blue_green_red_bmp()
    {
        // The top half is mostly red and the bottom half mostly blue, so both a flipped picture
        // and swapped channels would change the bytes checked below.
        TestImage image = TestImage::uniform(160, 120, {10, 20, 200});
        for (int y = 60; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                image.at(x, y) = {200, 100, 0};
            }
        }
        auto camera = Opened(sequenceOf("halves", image));
        const std::vector<std::uint8_t> bmp = Grab(*camera);
        QCOMPARE(int(bmp.size()), kFrameBytes);

        const BmpView view{bmp};
        QCOMPARE(bmp[0], std::uint8_t('B'));
        QCOMPARE(bmp[1], std::uint8_t('M'));
        // The 14-byte file header holds the total size and, at 10, where the pixels start: 14 + 40
        // = 54. The 40-byte info header follows from offset 14.
        QCOMPARE(view.u32(2), std::uint32_t(kFrameBytes));
        QCOMPARE(view.u32(6), 0u);
        QCOMPARE(view.u32(10), 54u);
        QCOMPARE(view.u32(14), 40u);
        QCOMPARE(view.u32(18), std::uint32_t(kFrameWidth));
        QCOMPARE(view.u32(22), std::uint32_t(kFrameHeight));  // positive: bottom-up
        QCOMPARE(view.u16(26), std::uint16_t(1));
        QCOMPARE(view.u16(28), std::uint16_t(24));
        QCOMPARE(view.u32(30), 0u);
        QCOMPARE(view.u32(34), std::uint32_t(kFrameWidth * kFrameHeight * 3));
        for (std::size_t at = 38; at < 54; ++at) {
            QCOMPARE(bmp[at], std::uint8_t(0));
        }
        // The file's first pixels are the image's bottom row, blue first.
        QCOMPARE((Bgr{bmp[54], bmp[55], bmp[56]}), (Bgr{200, 100, 0}));
        // The last three bytes are the top right pixel, since a 160-pixel row takes 480 bytes, a
        // multiple of 4, and so ends without padding.
        QCOMPARE((Bgr{bmp[kFrameBytes - 3], bmp[kFrameBytes - 2], bmp[kFrameBytes - 1]}),
                 (Bgr{10, 20, 200}));
        QCOMPARE(view.pixel(80, 59), (Bgr{10, 20, 200}));
        QCOMPARE(view.pixel(80, 60), (Bgr{200, 100, 0}));
    }

    void rows_are_padded_to_four_bytes()
    {
        auto camera = Opened(sequenceOf("odd", TestImage::uniform(81, 2, {1, 2, 3})));
        // The format is set to the source's own size, so no scaling is called for and the odd
        // width shows its padding.
        camera->pictureFormat(81, 2, 24, 0);
        const std::vector<std::uint8_t> bmp = Grab(*camera);
        QCOMPARE(int(bmp.size()), 54 + 2 * 244);  // 81 x 3 = 243, padded to 244
        QCOMPARE(BmpView{bmp}.u32(34), 488u);
        // Offsets 297 and 541 are the last byte of each row. The pixels hold no zero, so a zero
        // here can come from padding but not from a channel.
        QCOMPARE(bmp[54 + 243], std::uint8_t(0));
        QCOMPARE(bmp[54 + 244 + 243], std::uint8_t(0));
        QCOMPARE(BmpView{bmp}.pixel(80, 1), (Bgr{1, 2, 3}));
    }

    // Quadrants of colour show where each part of the picture lands; a
    // quadrant of one-pixel stripes, 0 and 200, averages to 100 when scaled
    // by area, and would stay 0 or 200 when scaled by picking pixels.
    void a_larger_source_is_scaled_to_the_format_by_area_averaging()
    {
        TestImage image = TestImage::uniform(320, 240, {});
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool right = x >= 160;
                const bool bottom = y >= 120;
                // Halving the size makes one output pixel of a 2 x 2 block, here two 0s and two
                // 200s: 400 / 4 = 100.
                const std::uint8_t stripe = x % 2 == 0 ? 0 : 200;
                image.at(x, y) = !bottom ? (right ? Bgr{0, 255, 0} : Bgr{0, 0, 255})
                                         : (right ? Bgr{stripe, stripe, stripe} : Bgr{255, 0, 0});
            }
        }
        auto camera = Opened(sequenceOf("large", image));
        const std::vector<std::uint8_t> bmp = Grab(*camera);
        QCOMPARE(int(bmp.size()), kFrameBytes);
        const BmpView view{bmp};
        QCOMPARE(view.width(), kFrameWidth);
        QCOMPARE(view.height(), kFrameHeight);
        // Pixels on both sides of the quadrant borders are checked. Output column 79 covers source
        // columns 158 and 159, and column 80 covers 160 and 161, so no block straddles a border
        // and the colours stay exact.
        QCOMPARE(view.pixel(0, 0), (Bgr{0, 0, 255}));
        QCOMPARE(view.pixel(79, 59), (Bgr{0, 0, 255}));
        QCOMPARE(view.pixel(80, 0), (Bgr{0, 255, 0}));
        QCOMPARE(view.pixel(0, 60), (Bgr{255, 0, 0}));
        QCOMPARE(view.pixel(80, 60), (Bgr{100, 100, 100}));
        QCOMPARE(view.pixel(159, 119), (Bgr{100, 100, 100}));
    }

    void grey_and_four_channel_frames_become_blue_green_red_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<Bgr>("expected");
        // WritePng makes the grey image from the green value, so all three channels come back as
        // 120; the alpha row must give back its three different channels in their order.
        QTest::newRow("grey (the green level)") << 1 << Bgr{120, 120, 120};
        QTest::newRow("with alpha") << 4 << Bgr{30, 120, 210};
    }

    void grey_and_four_channel_frames_become_blue_green_red()
    {
        QFETCH(int, channels);
        QFETCH(Bgr, expected);
        const QString name = QString("channels%1").arg(channels);
        auto camera =
            Opened(sequenceOf(name, TestImage::uniform(160, 120, {30, 120, 210}), channels));
        const std::vector<std::uint8_t> bmp = Grab(*camera);
        QCOMPARE(int(bmp.size()), kFrameBytes);
        QCOMPARE(BmpView{bmp}.pixel(5, 5), expected);
        QCOMPARE(BmpView{bmp}.pixel(159, 119), expected);
    }

    void a_recording_is_replayed_in_order_then_fails_for_good_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("MJPG video") << numberedVideo("order.avi", 10) << 8;
        QTest::newRow("PNG sequence") << numberedSequence("order", 10) << 0;
    }

    void a_recording_is_replayed_in_order_then_fails_for_good()
    {
        QFETCH(QString, source);
        QFETCH(int, tolerance);
        auto camera = Opened(source);
        for (int i = 0; i < 10; ++i) {
            std::string failure;
            const std::vector<std::uint8_t> bmp = Grab(*camera, &failure);
            QVERIFY2(!bmp.empty(), failure.c_str());
            const Bgr got = BmpView{bmp}.pixel(80, 60);
            // The colour tells which frame came: with a tolerance of 8, frame 3 (82) is accepted
            // from 74 to 90, which leaves out frames 2 (58) and 4 (106).
            QVERIFY2(Near(got, NumberedColour(i), tolerance),
                     qPrintable(QString("frame %1 was %2").arg(i).arg(ToText(got))));
        }
        // Asking again must neither restart the recording nor change the kind of failure, so three
        // grabs past the end are checked the same way.
        for (int after = 0; after < 3; ++after) {
            std::string failure;
            QVERIFY(Grab(*camera, &failure).empty());
            QVERIFY2(QString::fromStdString(failure).startsWith("end of ") &&
                         QString::fromStdString(failure).contains(source),
                     failure.c_str());
        }
    }

    // The copy takes a picture itself when no size query did, and a
    // picture is handed out once only.
    void each_picture_is_copied_once_and_a_bare_copy_takes_the_next()
    {
        auto camera = Opened(numberedSequence("bare", 3));
        std::vector<std::uint8_t> buffer(kFrameBytes);
        std::int32_t size = kFrameBytes;
        camera->pictureCopy(0, 24, buffer.data(), size, "");
        QCOMPARE(BmpView{buffer}.pixel(0, 0), NumberedColour(0));
        size = kFrameBytes;
        camera->pictureCopy(0, 24, buffer.data(), size, "");
        QCOMPARE(BmpView{buffer}.pixel(0, 0), NumberedColour(1));
        // Grab gets frame 2, which shows that the two bare copies used up exactly one frame each.
        QCOMPARE(BmpView{Grab(*camera)}.pixel(0, 0), NumberedColour(2));
    }

    void the_copy_never_writes_past_the_room_given_data()
    {
        QTest::addColumn<std::int32_t>("room");
        QTest::newRow("one byte short") << kFrameBytes - 1;
        QTest::newRow("header only") << 54;
        QTest::newRow("none") << 0;
        // Converted to an unsigned size, -1 would look like ample room, so the sign matters.
        QTest::newRow("negative") << -1;
    }

    void the_copy_never_writes_past_the_room_given()
    {
        QFETCH(std::int32_t, room);
        auto camera = Opened(numberedSequence("room", 2));
        std::int32_t size = 0;
        camera->pictureCopy(0, 24, nullptr, size, "");

        std::vector<std::uint8_t> buffer(kFrameBytes + 8, 0xAA);
        size = room;
        // The buffer itself is large enough; it is the room stated that is too small. The check
        // must come before the first byte is written, header included, or the 0xAA fill would be
        // broken.
        QVERIFY_THROWS_EXCEPTION(ControlError, camera->pictureCopy(0, 24, buffer.data(), size, ""));
        QVERIFY(
            std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAA; }));

        // The picture the size query took is still there for a copy that fits.
        size = kFrameBytes;
        camera->pictureCopy(0, 24, buffer.data(), size, "");
        QCOMPARE(BmpView{buffer}.pixel(0, 0), NumberedColour(0));
    }

    void bits_other_than_the_format_are_an_error()
    {
        auto camera = Opened(numberedSequence("bits", 2));
        std::int32_t size = 0;
        QVERIFY_THROWS_EXCEPTION(ControlError, camera->pictureCopy(0, 32, nullptr, size, ""));
        std::vector<std::uint8_t> buffer(kFrameBytes);
        size = kFrameBytes;
        QVERIFY_THROWS_EXCEPTION(ControlError, camera->pictureCopy(0, 8, buffer.data(), size, ""));
        // Neither call used up a frame.
        QCOMPARE(BmpView{Grab(*camera)}.pixel(0, 0), NumberedColour(0));
    }

    void an_unusable_picture_format_is_refused_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::newRow("32 bits") << 160 << 120 << 32;
        QTest::newRow("8 bits") << 160 << 120 << 8;
        QTest::newRow("no width") << 0 << 120 << 24;
        QTest::newRow("negative height") << 160 << -120 << 24;
        // 40000 x 40000 is 1,600,000,000 and still fits a signed 32-bit integer; times 3 bytes it
        // is 4,800,000,000, past the limit of 2,147,483,647.
        QTest::newRow("beyond 2 GB") << 40000 << 40000 << 24;
    }

    void an_unusable_picture_format_is_refused()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        OpenCvCameraControl camera(
            CameraSource::parse(numberedSequence("format", 1).toStdString()));
        // The format is set before open() here, so a refusal must leave both the size and the
        // ability to open as they were.
        QVERIFY_THROWS_EXCEPTION(ControlError, camera.pictureFormat(width, height, bits, 0));
        // The format in force stays 160 x 120.
        QVERIFY(camera.open() != 0);
        QCOMPARE(int(Grab(camera).size()), kFrameBytes);
    }

    void a_recording_refuses_every_setting_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("value");
        QTest::newRow("exposure") << 8 << 100;
        QTest::newRow("gain") << 23 << 5;
        QTest::newRow("automatic exposure off") << 22 << 0;
        QTest::newRow("automatic white balance off") << 24 << 0;
        QTest::newRow("no such setting") << 99 << 1;
    }

    void a_recording_refuses_every_setting()
    {
        QFETCH(int, number);
        QFETCH(int, value);
        auto camera = Opened(numberedVideo("settings.avi", 2));
        QCOMPARE(camera->setting(number, value), 0);
        // The refused call must not disturb the replay: frame 0 is still the next to come. Green
        // alone stands for the grey level.
        QCOMPARE(BmpView{Grab(*camera)}.pixel(0, 0).g, NumberedColour(0).g);
    }

    void the_start_up_calls_without_effect_are_accepted()
    {
        auto camera = Opened(numberedSequence("startup", 1));
        camera->registrySetup("Zentrik", "Software\\Zentrik\\Camera", 0);
        camera->registrySetup("Zentrik", "Software\\Zentrik\\Camera2", 1);
        camera->setProperty47(1);
        camera->setVisible(true);  // no view was made: nothing to show
        // These calls need only return without throwing; the grab at the end shows that they left
        // the picture's size alone.
        for (int item : {3, 4, 5}) {
            camera->operation25(item, 0, 0);
        }
        camera->pictureFormat(kFrameWidth, kFrameHeight, 24, 0);
        QCOMPARE(camera->registryKeys().size(), std::size_t(2));
        QCOMPARE(camera->registryKeys()[1].keyPath, std::string("Software\\Zentrik\\Camera2"));
        QCOMPARE(int(Grab(*camera).size()), kFrameBytes);
    }

    void an_unopenable_source_gives_0_and_a_cause_naming_it_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing video file") << path("absent.avi") << "no such file";
        // The file exists and has a video's extension, so the failure has to come from its
        // content.
        QFile notVideo(path("notes.avi"));
        QVERIFY(notVideo.open(QIODevice::WriteOnly));
        notVideo.write("not a video at all\n");
        notVideo.close();
        QTest::newRow("not a video") << path("notes.avi") << "not a video";
        QTest::newRow("sequence without files") << path("empty/%03d.png") << "no readable image";
        // The width in this pattern is past the range of int; the cause expected is about its
        // digits, not about files not found.
        QTest::newRow("a number padded past any int")
            << path("x/%099999999999d.png") << "more than 20 digits";
        QTest::newRow("missing camera") << "/dev/video57"
                                        << "no such device";
        QTest::newRow("closed port")
            << QString("http://127.0.0.1:%1/stream.mjpg").arg(ClosedPort()) << "refused";
        // The listener is a member because it must outlive this function: the system completes
        // connections from its backlog while the test runs. The check avoids a second listen() on
        // a socket already listening.
        QVERIFY(silent_.isListening() || silent_.listen(QHostAddress::LocalHost, 0));
        QTest::newRow("silent server")
            << QString("rtsp://127.0.0.1:%1/live").arg(silent_.serverPort())
            << "no answer within 5 s";
    }

    void an_unopenable_source_gives_0_and_a_cause_naming_it()
    {
        QFETCH(QString, source);
        QFETCH(QString, cause);
        OpenCvCameraControl camera(CameraSource::parse(source.toStdString()));
        QCOMPARE(camera.open(), 0);
        const QString failure = QString::fromStdString(camera.openFailure());
        // The message is matched in parts: a fixed start, the source as given, and the cause for
        // this row; the rest of the wording is free.
        QVERIFY2(failure.startsWith("cannot open ") && failure.contains(source) &&
                     failure.contains(cause),
                 qPrintable(failure));
        QVERIFY(!failure.contains('\n'));

        // A grab on a camera that failed to open must give an empty picture and say so, rather
        // than report the end of a recording.
        std::string grabFailure;
        QVERIFY(Grab(camera, &grabFailure).empty());
        QVERIFY2(QString::fromStdString(grabFailure).contains("not open"), grabFailure.c_str());
    }

    // A JPEG sequence's damaged files fail their grabs, never concealed: a
    // run of them fails with one message, named by its first file, so that
    // it is said once; the next whole file is grabbed as ever. The decoders
    // say nothing on stderr themselves.
    void damaged_jpeg_files_fail_their_grabs_as_one_run_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("cause");
        QTest::newRow("cut at a tenth of its scan") << true << "cut short";
        QTest::newRow("corrupt in its scan") << false << "corrupt";
    }
    void damaged_jpeg_files_fail_their_grabs_as_one_run()
    {
        QFETCH(bool, cut);
        QFETCH(QString, cause);
        const QString name = QString("damaged-jpeg-%1").arg(cut);
        QDir().mkpath(path(name));
        // The detailed picture has a scan far larger than its header, so a cut at a tenth of the
        // scan or garbage in its middle leaves the header whole and the damage in the pixels.
        const auto whole = EncodeJpeg(TestImage::detailed(160, 120));
        for (int i = 0; i < 4; ++i) {
            // Files 1 and 2 form the run of damaged ones; 0 and 3 are whole and must be grabbed
            // before and after it.
            const bool damaged = i == 1 || i == 2;
            WriteBytes(path(name + QString("/%1.jpg").arg(i)), !damaged ? whole
                                                               : cut    ? CutInScan(whole, 0.1)
                                                                        : CorruptInScan(whole));
        }
        auto camera = Opened(path(name + "/%d.jpg"));
        DescriptorTwoCapture stderrOfProcess;
        std::string failure;
        QVERIFY2(!Grab(*camera, &failure).empty(), failure.c_str());
        QVERIFY(Grab(*camera, &failure).empty());
        // The failure of 1.jpg is kept to compare with that of 2.jpg, which must be the very same
        // text and so still name 1.jpg.
        const QString first = QString::fromStdString(failure);
        QVERIFY2(first.contains("damaged") && first.contains(path(name + "/1.jpg")) &&
                     first.contains(cause),
                 qPrintable(first));
        QVERIFY(Grab(*camera, &failure).empty());
        QCOMPARE(QString::fromStdString(failure), first);
        QVERIFY2(!Grab(*camera, &failure).empty(), failure.c_str());
        QCOMPARE(stderrOfProcess.text(), QString());
    }

    void opencv_errors_read_as_one_line_naming_the_call_and_the_cause()
    {
        // The exception is copied out of the handler so that a real OpenCV error goes through the
        // same checks as the handmade one.
        cv::Exception raised;
        try {
            cv::Mat empty, grey;
            cv::cvtColor(empty, grey, cv::COLOR_BGR2GRAY);
        } catch (const cv::Exception& error) {
            raised = error;
        }
        // Without the usual form, its parts stand alone.
        cv::Exception bare;
        bare.code = cv::Error::StsBadArg;
        bare.err = "no such size";
        bare.func = "resize";
        for (const cv::Exception& error : {raised, bare}) {
            const QString text = QString::fromStdString(opencv::OpenCvErrorText(error));
            QVERIFY2(text.contains(QString::fromStdString(error.err)) &&
                         text.contains(QString::fromStdString(error.func)) &&
                         text.contains(QString::number(error.code)),
                     qPrintable(text));
            QVERIFY2(!text.contains('\n'), qPrintable(text));
            // The handmade error has no file, and an empty string is contained in every text, so
            // the file check is passed over for it.
            QVERIFY2(error.file.empty() || !text.contains(QString::fromStdString(error.file)),
                     qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(CameraReplayTest)
#include "tst_camera_replay.moc"
