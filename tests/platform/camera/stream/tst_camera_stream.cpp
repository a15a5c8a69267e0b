// The camera control on a live source, each kind of stream cameras send
// (the machines have no /dev/video*): MJPEG over HTTP served by the test on
// loopback, H.264 over HTTP and over RTSP from Debian's ffmpeg. A grab must
// hand out a frame newer than the last grab's and never an old one that
// waited in a queue; a stalled or dead stream must fail grabs with its
// cause, not hand out its last picture again.

#include <QtTest>

#include <memory>

#include "platform/camera/OpenCvCameraControl.h"
#include "platform/camera/view/LiveFeed.h"
#include "tests/platform/camera/MjpegServer.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/platform/camera/TestStream.h"
#include "tests/support/DescriptorTwoCapture.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;

Q_DECLARE_METATYPE(zentrik::testing::MjpegServer::Options::Answer)

namespace {

constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kGreen{0, 255, 0};
constexpr Bgr kBlue{255, 0, 0};
constexpr int kJpegTolerance = 40;

// Safety nets only: on a loaded machine a reconnect may take seconds.
constexpr int kRecoveryTimeoutMs = 30000;

std::unique_ptr<OpenCvCameraControl> Opened(const TestStream& server)
{
    auto camera =
        std::make_unique<OpenCvCameraControl>(CameraSource::parse(server.url().toStdString()));
    if (camera->open() == 0) {
        qFatal("cannot open the test's stream: %s", camera->openFailure().c_str());
    }
    return camera;
}

bool Shows(const std::vector<std::uint8_t>& bmp, Bgr colour)
{
    return !bmp.empty() && Near(BmpView{bmp}.pixel(80, 60), colour, kJpegTolerance);
}

bool FeedShows(LiveFeed& feed, Bgr colour)
{
    LiveFeed::Picture picture;
    if (feed.latest({160, 120}, picture) != LiveFeed::Landed::InPicture) {
        return false;
    }
    const std::uint32_t centre =
        picture.pixels[std::size_t(picture.height / 2) * std::size_t(picture.width) +
                       std::size_t(picture.width / 2)];
    const Bgr shown{std::uint8_t(centre), std::uint8_t(centre >> 8), std::uint8_t(centre >> 16)};
    return Near(shown, colour, kJpegTolerance);
}

// Grabs until one succeeds: a lost stream comes back after a reconnect.
std::vector<std::uint8_t> GrabOnceBack(CameraControl& camera)
{
    QDeadlineTimer deadline(kRecoveryTimeoutMs);
    std::vector<std::uint8_t> bmp;
    while (bmp.empty() && !deadline.hasExpired()) {
        bmp = Grab(camera);
        if (bmp.empty()) {
            QTest::qWait(100);
        }
    }
    return bmp;
}

std::unique_ptr<TestStream> Start(Bgr colour, int width = 160, int height = 120,
                                  int intervalMs = 40)
{
    QFETCH(StreamKind, kind);
    return StartStream(kind, colour, width, height, intervalMs);
}

}  // namespace

class CameraStreamTest : public QObject {
    Q_OBJECT

private slots:
    void a_stream_opens_and_grabs_give_bmp_pictures_data() { AddStreamKindRows(); }
    void a_stream_opens_and_grabs_give_bmp_pictures()
    {
        const auto server = Start(kBlue, 320, 240);
        auto camera = Opened(*server);
        std::string failure;
        const std::vector<std::uint8_t> bmp = Grab(*camera, &failure);
        QVERIFY2(!bmp.empty(), failure.c_str());
        QCOMPARE(int(bmp.size()), modImageProcess::kFrameBytes);  // scaled from 320 x 240
        QVERIFY2(Shows(bmp, kBlue), qPrintable(ToText(BmpView{bmp}.pixel(80, 60))));
    }

    // Frames keep arriving while nobody grabs. Once the camera has seen the
    // new colour (its live feed shows it), the next grab must show it too,
    // not one of the older frames that arrived since the last grab.
    void after_the_colour_changes_the_next_grab_shows_the_new_colour_data() { AddStreamKindRows(); }
    void after_the_colour_changes_the_next_grab_shows_the_new_colour()
    {
        const auto server = Start(kRed, 160, 120, 20);
        auto camera = Opened(*server);
        QVERIFY(Shows(Grab(*camera), kRed));

        server->setColour(kGreen);
        QTRY_VERIFY_WITH_TIMEOUT(FeedShows(camera->liveFeed(), kGreen), kRecoveryTimeoutMs);
        std::string failure;
        const std::vector<std::uint8_t> bmp = Grab(*camera, &failure);
        QVERIFY2(!bmp.empty(), failure.c_str());
        QVERIFY2(Shows(bmp, kGreen), qPrintable(ToText(BmpView{bmp}.pixel(80, 60))));
    }

    void a_stalled_stream_fails_the_grab_rather_than_repeat_the_last_picture_data()
    {
        AddStreamKindRows();
    }
    void a_stalled_stream_fails_the_grab_rather_than_repeat_the_last_picture()
    {
        const auto server = Start(kRed);
        auto camera = Opened(*server);
        QVERIFY(Shows(Grab(*camera), kRed));

        server->pause();
        // Parts already on their way may still come, each handed out once;
        // then the grabs fail.
        std::string failure;
        auto previousArrival = camera->lastPictureArrival();
        QDeadlineTimer deadline(kRecoveryTimeoutMs);
        while (!Grab(*camera, &failure).empty() && !deadline.hasExpired()) {
            QVERIFY2(camera->lastPictureArrival() > previousArrival,
                     "a grab handed out the same frame again");
            previousArrival = camera->lastPictureArrival();
        }
        const QString cause = QString::fromStdString(failure);
        QVERIFY2(cause.contains(server->url()), qPrintable(cause));
        QVERIFY2(cause.startsWith("no new frame from") || cause.startsWith("lost "),
                 qPrintable(cause));
        QVERIFY(Grab(*camera).empty());

        server->setColour(kBlue);
        server->resume();
        const std::vector<std::uint8_t> bmp = GrabOnceBack(*camera);
        QVERIFY(Shows(bmp, kBlue));
    }

    void a_stream_that_dies_fails_grabs_with_the_cause_until_it_returns_data()
    {
        AddStreamKindRows();
    }
    void a_stream_that_dies_fails_grabs_with_the_cause_until_it_returns()
    {
        const auto server = Start(kRed);
        auto camera = Opened(*server);
        QVERIFY(Shows(Grab(*camera), kRed));

        server->dropClients();
        // Frames already received may still be handed out, and a slow
        // machine may time a grab out before the loss shows; then the loss.
        std::string failure;
        QDeadlineTimer deadline(kRecoveryTimeoutMs);
        while ((!Grab(*camera, &failure).empty() || failure.starts_with("no new frame")) &&
               !deadline.hasExpired()) {
        }
        QVERIFY2(QString::fromStdString(failure).startsWith("lost stream " + server->url()),
                 failure.c_str());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(Grab(*camera, &failure).empty());
            QVERIFY2(QString::fromStdString(failure).contains(server->url()), failure.c_str());
        }

        server->setColour(kGreen);
        server->acceptClients();
        QVERIFY(Shows(GrabOnceBack(*camera), kGreen));
    }

    // A picture past the size limit is refused before it is decoded, so
    // that a stream's claim cannot take the machine's memory: grabs fail
    // with the cause instead. MJPEG only: the check is the reader's, for
    // every codec.
    void a_stream_of_frames_past_the_size_limit_fails_grabs_with_the_cause_data()
    {
        using Answer = MjpegServer::Options::Answer;
        QTest::addColumn<QByteArray>("body");  // a part's, or the one answer's
        QTest::addColumn<QString>("cause");
        QTest::addColumn<Answer>("answer");
        const std::vector<std::uint8_t> wide = EncodeJpeg(9000, 16, kRed);
        QTest::newRow("wider than 8192")
            << QByteArray(reinterpret_cast<const char*>(wide.data()), qsizetype(wide.size()))
            << "9000 x 16" << Answer::Stream;
        // A small JPEG whose header claims 40000 x 40000.
        const std::vector<std::uint8_t> small = EncodeJpeg(16, 16, kRed);
        QByteArray bomb(reinterpret_cast<const char*>(small.data()), qsizetype(small.size()));
        const qsizetype frameHeader = bomb.indexOf("\xff\xc0");
        QVERIFY(frameHeader > 0);
        for (qsizetype field : {frameHeader + 5, frameHeader + 7}) {
            bomb[field] = char(40000 >> 8);
            bomb[field + 1] = char(40000 & 0xff);
        }
        QTest::newRow("claims 40000 x 40000") << bomb << "40000" << Answer::Stream;
        // Each side within the limit, the whole past it.
        const std::vector<std::uint8_t> large = JpegClaiming(8000, 6000);
        QTest::newRow("claims 8000 x 6000")
            << QByteArray(reinterpret_cast<const char*>(large.data()), qsizetype(large.size()))
            << "8000 x 6000" << Answer::Stream;
        const std::vector<std::uint8_t> huge = JpegClaiming(30000, 30000);
        QTest::newRow("a single image claiming 30000 x 30000")
            << QByteArray(reinterpret_cast<const char*>(huge.data()), qsizetype(huge.size()))
            << "30000 x 30000" << Answer::OneBody;
        // H.264 by its sequence parameter set, past what FFmpeg's decoder
        // takes at all and past the limit alone.
        for (const int side : {16384, 8208}) {
            const std::vector<std::uint8_t> h264 = H264Claiming(side, side);
            QTest::addRow("H.264 claiming %d x %d", side, side)
                << QByteArray(reinterpret_cast<const char*>(h264.data()), qsizetype(h264.size()))
                << QString("%1 x %1").arg(side) << Answer::OneBody;
        }
    }
    void a_stream_of_frames_past_the_size_limit_fails_grabs_with_the_cause()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, cause);
        QFETCH(MjpegServer::Options::Answer, answer);
        MjpegServer::Options options;
        options.answer = answer;
        if (answer == MjpegServer::Options::Answer::OneBody) {
            options.body.assign(body.begin(), body.end());
            options.contentType = body.startsWith("\xff\xd8") ? "image/jpeg" : "video/h264";
        } else {
            options.jpeg.assign(body.begin(), body.end());
        }
        MjpegServer server(options);
        auto camera = Opened(server);
        std::string failure;
        QDeadlineTimer deadline(kRecoveryTimeoutMs);
        while ((!Grab(*camera, &failure).empty() || failure.starts_with("no new frame")) &&
               !deadline.hasExpired()) {
        }
        const QString text = QString::fromStdString(failure);
        QVERIFY2(text.startsWith("lost stream " + server.url()) && text.contains(cause) &&
                     text.contains("8192 x 8192") && text.contains("7680 x 4320"),
                 qPrintable(text));
    }

    // Damaged frames are failed grabs, never pictures to steer on, whichever
    // decoder takes them: FFmpeg's for small frames, libjpeg's for those it
    // scales. The stream itself is not lost, and whole frames are grabbed
    // again as soon as they come. Neither decoder says a word on stderr.
    void damaged_frames_fail_their_grabs_and_the_stream_goes_on_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("cause");
        for (const QSize size : {QSize(160, 120), QSize(640, 480)}) {
            const QString decoder = size.width() == 160 ? "FFmpeg" : "libjpeg";
            QTest::addRow("cut at a tenth of its scan, %s", qPrintable(decoder))
                << size << true << "cut short";
            QTest::addRow("corrupt in its scan, %s", qPrintable(decoder))
                << size << false << "corrupt";
        }
    }
    void damaged_frames_fail_their_grabs_and_the_stream_goes_on()
    {
        QFETCH(QSize, size);
        QFETCH(bool, cut);
        QFETCH(QString, cause);
        const auto whole = EncodeJpeg(TestImage::detailed(size.width(), size.height()));
        MjpegServer::Options options;
        options.jpeg = cut ? CutInScan(whole, 0.1) : CorruptInScan(whole);
        MjpegServer server(options);
        auto camera = Opened(server);
        DescriptorTwoCapture stderrOfProcess;
        for (int i = 0; i < 3; ++i) {
            std::string failure;
            QVERIFY(Grab(*camera, &failure).empty());
            const QString text = QString::fromStdString(failure);
            QVERIFY2(text.startsWith("damaged frame from stream " + server.url()) &&
                         text.contains(cause),
                     qPrintable(text));
        }
        QCOMPARE(stderrOfProcess.text(), QString());

        server.setColour(kGreen);
        QVERIFY(Shows(GrabOnceBack(*camera), kGreen));
        QCOMPARE(server.clientCount(), 1);
    }

    // A server that answers without end is refused by what it sent, at a
    // bound, not after the open's timeout as though it had been silent.
    void an_answer_without_end_is_refused_by_name_data()
    {
        using Answer = MjpegServer::Options::Answer;
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QByteArray>("headerLine");
        QTest::addColumn<QString>("cause");
        QTest::newRow("endless headers")
            << Answer::EndlessHeaders << QByteArray("X-Padding: 0123456789abcdef")
            << "header lines ran past 64 kB";
        QTest::newRow("endless Set-Cookie")
            << Answer::EndlessHeaders << QByteArray("Set-Cookie: session=0123456789abcdef")
            << "header lines ran past 64 kB";
        QTest::newRow("a gzip bomb")
            << Answer::GzipBomb << QByteArray() << "sent 16 MB without the start of a video stream";
    }
    void an_answer_without_end_is_refused_by_name()
    {
        QFETCH(MjpegServer::Options::Answer, answer);
        QFETCH(QByteArray, headerLine);
        QFETCH(QString, cause);
        MjpegServer::Options options;
        options.answer = answer;
        options.headerLine = headerLine;
        MjpegServer server(options);
        OpenCvCameraControl camera(CameraSource::parse(server.url().toStdString()));
        QCOMPARE(camera.open(), 0);
        const QString failure = QString::fromStdString(camera.openFailure());
        QVERIFY2(failure.startsWith("cannot open stream " + server.url()) &&
                     failure.contains(cause) && failure.contains("check the URL"),
                 qPrintable(failure));
    }

    // Frames keep coming at 25 a second, but the reader takes them for the
    // data of the first part, which claims 2 GB: the loss says so, not that
    // no data came.
    void a_part_claiming_more_than_it_sends_is_named()
    {
        MjpegServer::Options options;
        options.claimedLength = "2147483647";
        MjpegServer server(options);
        auto camera = Opened(server);
        std::string failure;
        QDeadlineTimer deadline(kRecoveryTimeoutMs);
        while ((!Grab(*camera, &failure).empty() || failure.starts_with("no new frame")) &&
               !deadline.hasExpired()) {
        }
        const QString text = QString::fromStdString(failure);
        QVERIFY2(text.startsWith("lost stream " + server.url()) && text.contains("data came") &&
                     text.contains("no frame ended") && text.contains("claim more bytes"),
                 qPrintable(text));
    }

    // FFmpeg's options from OPENCV_FFMPEG_CAPTURE_OPTIONS, taken as OpenCV
    // took them, replace RTSP's default of TCP: RTP on UDP then, or a
    // transport the camera does not offer, which does not open.
    void the_users_ffmpeg_options_replace_the_rtsp_default_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("opens");
        QTest::newRow("RTP on UDP") << QByteArray("rtsp_transport;udp") << true;
        QTest::newRow("multicast, which the camera does not send")
            << QByteArray("rtsp_transport;udp_multicast") << false;
    }
    void the_users_ffmpeg_options_replace_the_rtsp_default()
    {
        QFETCH(QByteArray, options);
        QFETCH(bool, opens);
        const auto server = StartStream(StreamKind::H264OverRtsp, kGreen);
        OpenCvCameraControl camera(CameraSource::parse(server->url().toStdString()));
        qputenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", options);
        const bool opened = camera.open() != 0;
        qunsetenv("OPENCV_FFMPEG_CAPTURE_OPTIONS");
        QVERIFY2(opened == opens, camera.openFailure().c_str());
        if (opens) {
            QVERIFY(Shows(GrabOnceBack(camera), kGreen));
        }
    }

    void a_stream_refuses_exposure_and_gain_data() { AddStreamKindRows(); }
    void a_stream_refuses_exposure_and_gain()
    {
        const auto server = Start(kRed);
        auto camera = Opened(*server);
        QCOMPARE(camera->setting(8, 100), 0);
        QCOMPARE(camera->setting(23, 10), 0);
        QCOMPARE(camera->setting(22, 0), 0);
        QVERIFY(Shows(Grab(*camera), kRed));
    }

    // The capture thread is blocked reading a stream that sends nothing;
    // destroying the control must still stop it, and close the connection.
    void the_control_closes_while_its_thread_waits_on_a_silent_stream_data()
    {
        AddStreamKindRows();
    }
    void the_control_closes_while_its_thread_waits_on_a_silent_stream()
    {
        const auto server = Start(kRed);
        auto camera = Opened(*server);
        QVERIFY(Shows(Grab(*camera), kRed));
        server->pause();
        QDeadlineTimer deadline(kRecoveryTimeoutMs);
        while (!Grab(*camera).empty() && !deadline.hasExpired()) {
        }
        camera.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 0, kRecoveryTimeoutMs);
    }
};

QTEST_GUILESS_MAIN(CameraStreamTest)
#include "tst_camera_stream.moc"
