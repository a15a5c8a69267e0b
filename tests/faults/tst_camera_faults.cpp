// The camera when it misbehaves, through the real window and the real camera
// control: a recording that runs out, frames of another size, a stream that
// stalls and one that dies. A cycle without a picture turns nothing: the
// operator sees "No Picture" and the pictures cleared, the background keeps
// its colour, and stderr says once what went wrong, not once per cycle.

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "platform/camera/OpenCvCameraControl.h"
#include "tests/platform/camera/MjpegServer.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/platform/camera/TestStream.h"
#include "tests/support/TestController.h"
#include "tests/window/WindowFixture.h"
#include "window/PictureBox.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// The real window on the real camera control, linked to a controller that
// answers every command.
struct CameraWindow {
    TestController controller;
    OpenCvCameraControl camera;
    std::unique_ptr<frmProcess> window;

    explicit CameraWindow(const std::string& source) : camera(CameraSource::parse(source))
    {
        controller.setAutoReply("OK");
        frmProcess::Options options;
        options.controllerPort = controller.port();
        options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
        window = std::make_unique<frmProcess>(camera, nullptr, options);
        if (window->Form_Load() != frmProcess::LoadResult::Ready) {
            throw std::runtime_error("start-up failed: " + camera.openFailure());
        }
        window->show();
        if (!QTest::qWaitFor([this] { return controller.hasClient(); }, 10000)) {
            throw std::runtime_error("no link to the test controller");
        }
    }

    void cycle() { QTest::mouseClick(window->cmdBegin, Qt::LeftButton); }
    std::int32_t shownAt(int x, int y) const { return window->Picture1->surface().colourAt(x, y); }
    std::int32_t background() const { return window->Picture1->surface().background().packed(); }
};

bool Shows(const CameraWindow& w, int x, int y, Bgr colour)
{
    const std::int32_t c = w.shownAt(x, y);
    return Near({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)}, colour, 12);
}

}  // namespace

class CameraFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void a_recording_that_runs_out_turns_no_more_and_says_so_once()
    {
        QTemporaryDir folder;
        // 320 x 240 frames: scaled to 160 x 120 on the way in. Neither
        // matches the target, so each makes the search turn.
        WritePng(folder.filePath("frame000.png"), TestImage::uniform(320, 240, {0, 0, 200}));
        WritePng(folder.filePath("frame001.png"), TestImage::uniform(320, 240, {0, 200, 0}));
        CameraWindow w(folder.filePath("frame%03d.png").toStdString());
        StderrCapture errors;

        w.cycle();
        QVERIFY(Shows(w, 80, 60, {0, 0, 200}));
        w.cycle();
        QVERIFY(Shows(w, 80, 60, {0, 200, 0}));
        QCOMPARE(w.controller.commands(), 2);
        QVERIFY(errors.text().isEmpty());

        w.window->setBackColor(kPurple);
        w.cycle();  // past the last frame
        QCOMPARE(w.shownAt(80, 60), w.background());
        QCOMPARE(w.window->txtDirection->text(), QString("No Picture"));
        QVERIFY(!w.window->txtTime->text().isEmpty());
        QCOMPARE(w.window->backColor(), kPurple);
        w.cycle();
        QCOMPARE(w.controller.commands(), 2);
        QVERIFY2(errors.text().count(QChar(10)) == 1, qPrintable(errors.text()));
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: grab", {"end of", "image sequence"}),
                 QString());
    }

    void the_timer_turns_no_more_once_a_recording_has_run_out()
    {
        QTemporaryDir folder;
        for (int i = 0; i < 3; ++i) {
            WritePng(folder.filePath(QString("frame%1.png").arg(i)),
                     TestImage::uniform(160, 120, {0, 0, 200}));
        }
        CameraWindow w(folder.filePath("frame%d.png").toStdString());
        StderrCapture errors;
        w.window->Timer1->setInterval(20);
        QSignalSpy ticks(w.window->Timer1, &QTimer::timeout);
        QTest::mouseClick(w.window->cmdTimer, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 8, 20000);
        QTest::mouseClick(w.window->cmdNoTimer, Qt::LeftButton);
        QCOMPARE(w.controller.commands(), 3);
        QCOMPARE(w.window->txtDirection->text(), QString("No Picture"));
        QVERIFY2(errors.text().count(QChar(10)) == 1, qPrintable(errors.text()));
    }

    void a_stalled_stream_gives_failed_grabs_not_old_pictures_and_recovers_data()
    {
        AddStreamKindRows();
    }
    void a_stalled_stream_gives_failed_grabs_not_old_pictures_and_recovers()
    {
        QFETCH(StreamKind, kind);
        const auto stream = StartStream(kind, {200, 0, 0});
        CameraWindow w(stream->url().toStdString());
        w.cycle();
        QVERIFY(Shows(w, 80, 60, {200, 0, 0}));

        StderrCapture errors;
        stream->pause();
        // Frames already on their way may still be shown; then a cycle waits
        // its bounded time for a new frame, and goes on without one.
        QTRY_VERIFY_WITH_TIMEOUT((w.cycle(), w.shownAt(80, 60) == w.background()), 20000);
        QCOMPARE(w.window->txtDirection->text(), QString("No Picture"));
        const int turns = w.controller.commands();
        w.cycle();  // no picture again: no turn either
        QCOMPARE(w.controller.commands(), turns);
        // "no new frame ... within 2 s", or, when the stream's own read
        // timeout comes first, "lost stream ...: no data for 2 s".
        QVERIFY2(errors.text().startsWith("zentrik: grab: "), qPrintable(errors.text()));

        stream->setColour({0, 200, 0});
        stream->resume();
        QTRY_VERIFY_WITH_TIMEOUT((w.cycle(), Shows(w, 80, 60, {0, 200, 0})), 20000);
    }

    // Damaged frames, on every path that decodes JPEG: a stream's small
    // frames (FFmpeg's decoder), its large ones (libjpeg, scaled), and a
    // sequence of JPEG files. None is steered on, and a run of them is one
    // line on stderr, not one a frame.
    void a_run_of_cut_jpeg_frames_turns_nothing_and_is_said_once_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("width");
        QTest::newRow("stream of small frames") << "stream" << 160;
        QTest::newRow("stream of large frames") << "stream" << 640;
        QTest::newRow("sequence of JPEG files") << "files" << 160;
    }
    void a_run_of_cut_jpeg_frames_turns_nothing_and_is_said_once()
    {
        QFETCH(QString, source);
        QFETCH(int, width);
        const auto cut = CutInScan(EncodeJpeg(TestImage::detailed(width, width * 3 / 4)), 0.1);
        QTemporaryDir folder;
        std::unique_ptr<MjpegServer> server;
        std::string location;
        if (source == "stream") {
            MjpegServer::Options options;
            options.jpeg = cut;
            server = std::make_unique<MjpegServer>(options);
            location = server->url().toStdString();
        } else {
            for (int i = 0; i < 5; ++i) {
                WriteBytes(folder.filePath(QString("%1.jpg").arg(i)), cut);
            }
            location = folder.filePath("%d.jpg").toStdString();
        }
        CameraWindow w(location);
        StderrCapture errors;
        w.window->setBackColor(kPurple);
        for (int i = 0; i < 4; ++i) {
            w.cycle();
            QCOMPARE(w.window->txtDirection->text(), QString("No Picture"));
            QCOMPARE(w.shownAt(80, 60), w.background());
        }
        QCOMPARE(w.controller.commands(), 0);
        QCOMPARE(w.window->backColor(), kPurple);
        QVERIFY2(errors.text().count(QChar(10)) == 1, qPrintable(errors.text()));
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: grab", {"damaged", "cut short"}), QString());
    }

    void a_stream_that_dies_is_reported_and_taken_up_again_data() { AddStreamKindRows(); }
    void a_stream_that_dies_is_reported_and_taken_up_again()
    {
        QFETCH(StreamKind, kind);
        const auto stream = StartStream(kind, {200, 0, 0});
        CameraWindow w(stream->url().toStdString());
        w.cycle();
        QVERIFY(Shows(w, 80, 60, {200, 0, 0}));

        StderrCapture errors;
        stream->dropClients();
        QTRY_VERIFY_WITH_TIMEOUT((w.cycle(), w.shownAt(80, 60) == w.background()), 20000);
        QVERIFY2(errors.text().contains("zentrik: grab: "), qPrintable(errors.text()));

        stream->setColour({0, 0, 200});
        stream->acceptClients();
        QTRY_VERIFY_WITH_TIMEOUT((w.cycle(), Shows(w, 80, 60, {0, 0, 200})), 30000);
    }
};

QTEST_MAIN(CameraFaultsTest)
#include "tst_camera_faults.moc"
