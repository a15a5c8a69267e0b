// Recordings that cannot be read, through the real camera control and the
// real window: a frame file whose few bytes claim a huge picture (refused
// before any decoder allocates it), frames that are cut short, of a pixel
// type the control cannot convert or no image at all (named, and passed
// over), a recording no frame of which can be read (said so, not taken for
// its end), and decoders' own stderr lines (kept off stderr).

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ControlError.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/support/DescriptorTwoCapture.h"
#include "tests/window/WindowFixture.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

constexpr Bgr kGood{0, 0, 200};

long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::unique_ptr<OpenCvCameraControl> Opened(const QString& source)
{
    auto camera = std::make_unique<OpenCvCameraControl>(CameraSource::parse(source.toStdString()));
    if (camera->open() == 0) {
        qFatal("cannot open the test's own source: %s", camera->openFailure().c_str());
    }
    return camera;
}

// One grab through the cycle's GrabFrame: the cause when it failed, or
// empty; `ended` when the source said it has played to its end.
QString GrabFailureOf(CameraControl& camera, bool* ended = nullptr)
{
    std::vector<std::uint8_t> buffer;
    std::int32_t size = 0;
    modImageProcess::GrabFailure failure;
    modImageProcess::GrabFrame(camera, buffer, size, &failure);
    if (ended) {
        *ended = failure.sourceEnded;
    }
    return QString::fromStdString(failure.cause);
}

}  // namespace

class RecordingFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int folders_ = 0;

    // A folder of frames 0, 1, 2, ...: good PNGs, except those `write`
    // makes itself. Returns the sequence's pattern.
    QString sequence(int count, const std::function<void(int, const QString&)>& write = {})
    {
        const QString folder = dir_.filePath(QString("seq%1").arg(folders_++));
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QString file = folder + QString("/%1.png").arg(i);
            WritePng(file, TestImage::uniform(160, 120, kGood));
            if (write) {
                write(i, file);
            }
        }
        return folder + "/%d.png";
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void a_frame_claiming_a_huge_picture_is_refused_before_it_is_decoded()
    {
        const QString source = sequence(3, [](int i, const QString& file) {
            if (i == 1) {
                WriteBytes(file, JpegClaiming(30000, 30000));  // a few hundred bytes
            }
        });
        auto camera = Opened(source);
        const long before = PeakResidentKilobytes();
        QCOMPARE(GrabFailureOf(*camera), QString());
        const QString failure = GrabFailureOf(*camera);
        QVERIFY2(failure.contains(QString(source).replace("%d", "1")) &&
                     failure.contains("(JPEG) claims 30000 x 30000 pixels") &&
                     failure.contains("refused"),
                 qPrintable(failure));
        QCOMPARE(GrabFailureOf(*camera), QString());  // the next frame is read as ever
        // Decoded, the picture would have taken 2.7 GB.
        QVERIFY2(PeakResidentKilobytes() - before < 200 * 1024,
                 qPrintable(QString("peak grew by %1 kB").arg(PeakResidentKilobytes() - before)));
    }

    void a_sequence_whose_first_frame_claims_a_huge_picture_does_not_open()
    {
        const QString source = sequence(2, [](int i, const QString& file) {
            if (i == 0) {
                WriteBytes(file, JpegClaiming(20000, 100));
            }
        });
        OpenCvCameraControl camera(CameraSource::parse(source.toStdString()));
        QCOMPARE(camera.open(), 0);
        QVERIFY2(QString::fromStdString(camera.openFailure()).contains("claims 20000 x 100 pixels"),
                 camera.openFailure().c_str());
    }

    void a_frame_that_cannot_be_read_is_named_and_passed_over_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a PNG cut short") << "truncated"
                                         << "cannot decode frame file";
        QTest::newRow("float pixels") << "float"
                                      << "cannot convert a camera frame of pixel depth";
        QTest::newRow("no image at all") << "text"
                                         << "cannot read the picture size of frame file";
    }

    void a_frame_that_cannot_be_read_is_named_and_passed_over()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        const QString source = sequence(4, [&](int i, const QString& file) {
            if (i != 2) {
                return;
            }
            if (kind == "truncated") {
                QFile(file).resize(QFile(file).size() / 2);
            } else if (kind == "float") {
                WriteFloatTiff(file, 160, 120);  // a TIFF, whatever the file's name
            } else {
                WriteBytes(file, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
            }
        });
        const QString bad = QString(source).replace("%d", "2");
        auto camera = Opened(source);
        DescriptorTwoCapture stderrOfProcess;
        QCOMPARE(GrabFailureOf(*camera), QString());
        QCOMPARE(GrabFailureOf(*camera), QString());
        bool ended = true;
        const QString failure = GrabFailureOf(*camera, &ended);
        QVERIFY2(failure.contains(cause) && failure.contains(bad) && !failure.contains('\n'),
                 qPrintable(failure));
        QVERIFY(!ended);
        QCOMPARE(GrabFailureOf(*camera), QString());
        QVERIFY(GrabFailureOf(*camera, &ended).startsWith("end of image sequence "));
        QVERIFY(ended);
        // libpng's and OpenCV's own lines are inside the message, not beside it.
        QCOMPARE(stderrOfProcess.text(), QString());
    }

    void a_recording_no_frame_of_which_can_be_read_says_so_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("saidAtLast");
        const QString video = dir_.filePath("noise.avi");
        WriteUndecodableMjpgVideo(video, 5);
        QTest::newRow("a video whose frames do not decode")
            << video << "video file " + video + ": no frame of it can be read";
        const QString floats =
            sequence(2, [](int, const QString& file) { WriteFloatTiff(file, 160, 120); });
        QTest::newRow("a sequence of float pictures")
            << floats << "image sequence " + floats + ": no frame of it can be read";
    }

    void a_recording_no_frame_of_which_can_be_read_says_so()
    {
        QFETCH(QString, source);
        QFETCH(QString, saidAtLast);
        auto camera = Opened(source);
        QString failure;
        bool ended = false;
        for (int grab = 0; grab < 4; ++grab) {
            failure = GrabFailureOf(*camera, &ended);
            QVERIFY2(!failure.isEmpty() && !ended && !failure.contains("no frames left"),
                     qPrintable(failure));
        }
        QVERIFY2(failure.startsWith(saidAtLast), qPrintable(failure));
    }

    void decoder_warnings_stay_off_stderr()
    {
        // A JPEG with garbage in its scan decodes, and libjpeg warns on
        // stderr of its own; the grab fails in the program's words only.
        const QString source = dir_.filePath("corrupt%d.jpg");
        WriteBytes(QString(source).replace("%d", "0"),
                   CorruptInScan(EncodeJpeg(TestImage::detailed(160, 120))));
        auto camera = Opened(source);
        DescriptorTwoCapture stderrOfProcess;
        const QString failure = GrabFailureOf(*camera);
        QVERIFY2(failure.contains("corrupt"), qPrintable(failure));
        QCOMPARE(stderrOfProcess.text(), QString());
    }

    void the_window_says_a_video_has_no_readable_frame_and_turns_nothing()
    {
        const QString video = dir_.filePath("window-noise.avi");
        WriteUndecodableMjpgVideo(video, 3);
        TestController controller;
        controller.setAutoReply("OK");
        OpenCvCameraControl camera(CameraSource::parse(video.toStdString()));
        frmProcess::Options options;
        options.controllerPort = controller.port();
        options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
        frmProcess window(camera, nullptr, options);
        QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
        window.show();
        QTRY_VERIFY(controller.hasClient());
        StderrCapture errors;
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(window.cmdBegin, Qt::LeftButton);
        }
        // Once, and FFmpeg's word for each frame only inside it.
        QCOMPARE(errors.lines().size(), 1);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: grab", {video, "no frame"}), QString());
        QCOMPARE(window.txtDirection->text(), QString("No Picture"));
        QCOMPARE(controller.commands(), 0);
    }
};

QTEST_MAIN(RecordingFaultsTest)
#include "tst_recording_faults.moc"
