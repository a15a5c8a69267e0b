// An MJPEG webcam's frames, kept as the driver gave them and decoded when
// taken: a grab's at the smallest scale that covers the picture size, the
// live view's at the view's size, a camera frame too small to scale decoded
// whole; and a cut, corrupt or oversized frame refused in words that name the
// camera, with nothing from libjpeg on stderr. The frames go through the
// capture thread as a V4L2 reader hands them over, one-row Mats of bytes.

#include <QtTest>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <linux/videodev2.h>
#include <opencv2/imgproc.hpp>

#include "platform/ControlError.h"
#include "platform/camera/CameraJpeg.h"
#include "platform/camera/CaptureThread.h"
#include "platform/camera/view/LiveFeed.h"
#include "tests/platform/camera/TestPictures.h"
#include "tests/support/DescriptorTwoCapture.h"

using namespace zentrik::opencv;
using zentrik::CameraSource;
using zentrik::ControlError;
using zentrik::testing::Bgr;
using zentrik::testing::CorruptInScan;
using zentrik::testing::CutInScan;
using zentrik::testing::DescriptorTwoCapture;
using zentrik::testing::JpegClaiming;
using zentrik::testing::TestImage;

namespace {

using Bytes = std::vector<std::uint8_t>;
const cv::Size kLeast{160, 120};
const QString kCamera = "camera /dev/video0";
constexpr Bgr kRed{0, 0, 230};
constexpr Bgr kGrey{128, 128, 128};

// Grey with a red bar over the fifth eighth of the width, top to bottom.
Bytes Scene(int width, int height)
{
    TestImage scene = TestImage::uniform(width, height, kGrey);
    for (int y = 0; y < height; ++y) {
        for (int x = width * 4 / 8; x < width * 5 / 8; ++x) {
            scene.at(x, y) = kRed;
        }
    }
    return zentrik::testing::EncodeJpeg(scene);
}

// Whether a grab's error names the camera and carries each part of the cause.
bool Carries(const QString& error, const QStringList& cause)
{
    for (const QString& part : QStringList{kCamera} + cause) {
        if (!error.contains(part, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

// As OpenCV's V4L2 reader hands a JPEG buffer over with its conversion off.
cv::Mat AsBuffer(const Bytes& jpeg)
{
    return cv::Mat(1, int(jpeg.size()), CV_8UC1, const_cast<std::uint8_t*>(jpeg.data())).clone();
}

Bgr At(const cv::Mat& picture, int x, int y)
{
    const auto pixel = picture.at<cv::Vec3b>(y, x);
    return {pixel[0], pixel[1], pixel[2]};
}

// The red bar where the scene put it, at the picture's own scale.
void CheckScene(const cv::Mat& picture)
{
    const int barMiddle = picture.cols * 9 / 16;
    QVERIFY2(zentrik::testing::Near(At(picture, barMiddle, picture.rows / 2), kRed, 12),
             qPrintable(zentrik::testing::ToText(At(picture, barMiddle, picture.rows / 2))));
    QVERIFY(zentrik::testing::Near(At(picture, picture.cols / 4, picture.rows / 2), kGrey, 12));
}

// A camera's buffers, handed out one each time the test queues one; the
// capture thread waits for them as for a camera's next frame.
class QueuedBuffers final : public LiveReader {
public:
    struct Queue {
        std::mutex mutex;
        std::condition_variable queued;
        std::deque<cv::Mat> buffers;
        bool closed = false;

        void push(const Bytes& jpeg)
        {
            {
                std::lock_guard lock(mutex);
                buffers.push_back(AsBuffer(jpeg));
            }
            queued.notify_all();
        }
        void close()
        {
            {
                std::lock_guard lock(mutex);
                closed = true;
            }
            queued.notify_all();
        }
    };

    explicit QueuedBuffers(Queue& queue) : queue_(queue) {}

    bool read(cv::Mat& frame, std::string& why) override
    {
        std::unique_lock lock(queue_.mutex);
        queue_.queued.wait(lock, [&] { return queue_.closed || !queue_.buffers.empty(); });
        if (queue_.buffers.empty()) {
            why = "closed";
            return false;
        }
        frame = queue_.buffers.front();
        queue_.buffers.pop_front();
        return true;
    }

private:
    Queue& queue_;
};

// A 1280 x 720 MJPEG camera on a capture thread, fed from `queue`.
struct MjpegCamera {
    QueuedBuffers::Queue queue;
    zentrik::LiveFeed feed;
    std::unique_ptr<CaptureThread> thread;

    MjpegCamera()
    {
        OpenedLive opened;
        opened.reader = std::make_unique<QueuedBuffers>(queue);
        opened.source.kind = CameraSource::Kind::Camera;
        opened.source.location = "/dev/video0";
        opened.mode = CaptureMode{V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30};
        Reopen never{[](const StreamTimeouts&, std::stop_token) {
                         OpenedLive gone;
                         gone.failure = "gone for the test";
                         return gone;
                     },
                     false};
        thread = std::make_unique<CaptureThread>(std::move(opened), std::move(never),
                                                 LiveTimeouts{}, feed, kLeast);
    }
    ~MjpegCamera()
    {
        queue.close();
        thread.reset();
    }
};

}  // namespace

class CameraJpegTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_at_the_smallest_scale_that_covers_the_size_asked_data()
    {
        QTest::addColumn<QSize>("camera");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("720p for a grab, a quarter")
            << QSize(1280, 720) << QSize(160, 120) << QSize(320, 180);
        QTest::newRow("VGA for a grab, a quarter")
            << QSize(640, 480) << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("720p for a larger view, a half")
            << QSize(1280, 720) << QSize(640, 360) << QSize(640, 360);
        // A stream leaves these to FFmpeg; a camera has no decoder but this.
        QTest::newRow("too small to scale, whole")
            << QSize(160, 120) << QSize(160, 120) << QSize(160, 120);
    }
    void decodes_at_the_smallest_scale_that_covers_the_size_asked()
    {
        QFETCH(QSize, camera);
        QFETCH(QSize, least);
        QFETCH(QSize, decoded);
        CameraJpeg jpeg;
        const cv::Mat picture = jpeg.decode(AsBuffer(Scene(camera.width(), camera.height())),
                                            {least.width(), least.height()}, kCamera.toStdString());
        QCOMPARE(QSize(picture.cols, picture.rows), decoded);
        QCOMPARE(picture.type(), CV_8UC3);
        CheckScene(picture);
    }

    void refuses_a_damaged_frame_in_words_naming_the_camera_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QStringList>("cause");
        const Bytes whole = Scene(1280, 720);
        const auto bytes = [](const Bytes& b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        };
        QTest::newRow("cut in its scan")
            << bytes(CutInScan(whole, 0.5)) << QStringList{"damaged frame", "cut short"};
        QTest::newRow("its header alone")
            << bytes(CutInScan(whole, 0)) << QStringList{"damaged frame", "cut short"};
        QTest::newRow("no bytes used") << QByteArray() << QStringList{"damaged frame", "cut short"};
        QTest::newRow("corrupt in its scan")
            << bytes(CorruptInScan(whole)) << QStringList{"damaged frame", "corrupt"};
        QTest::newRow("no JPEG, though it ends like one")
            << QByteArray(4000, '\x5a').append("\xff\xd9")
            << QStringList{"damaged frame", "corrupt"};
        QTest::newRow("claiming 30000 x 30000")
            << bytes(JpegClaiming(30000, 30000)) << QStringList{"30000 x 30000", "refused"};
    }
    void refuses_a_damaged_frame_in_words_naming_the_camera()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QStringList, cause);
        const Bytes jpeg(buffer.begin(), buffer.end());
        CameraJpeg decoder;
        DescriptorTwoCapture stderrText;
        QString error;
        try {
            decoder.decode(jpeg.empty() ? cv::Mat() : AsBuffer(jpeg), kLeast,
                           kCamera.toStdString());
        } catch (const ControlError& thrown) {
            error = thrown.what();
        }
        QCOMPARE(stderrText.text(), QString());
        QVERIFY2(!error.isEmpty(), "the frame was decoded");
        QVERIFY2(Carries(error, cause), qPrintable(error));
        // The decoder goes on to the next frame as if nothing happened.
        CheckScene(decoder.decode(AsBuffer(Scene(640, 480)), kLeast, kCamera.toStdString()));
    }

    // Through the capture thread as a V4L2 camera's buffers come: a grab and
    // the view each decode what they take, at their own sizes.
    void a_grab_and_the_view_each_decode_the_frame_they_take()
    {
        MjpegCamera camera;
        camera.queue.push(Scene(1280, 720));
        const FrameProducer::Frame grabbed = camera.thread->next();
        QCOMPARE(QSize(grabbed.image.cols, grabbed.image.rows), QSize(320, 180));
        CheckScene(grabbed.image);
        // A 4:3 box fits the 16:9 picture at 160 x 90: an eighth does.
        const cv::Mat viewed = camera.thread->newestForView({160, 120});
        QCOMPARE(QSize(viewed.cols, viewed.rows), QSize(160, 90));
        CheckScene(viewed);
    }

    void a_damaged_buffer_fails_its_grab_and_shows_nothing_and_the_next_whole_one_grabs()
    {
        MjpegCamera camera;
        camera.queue.push(CutInScan(Scene(1280, 720), 0.6));
        QString error;
        try {
            camera.thread->next();
        } catch (const ControlError& thrown) {
            error = thrown.what();
        }
        QVERIFY2(Carries(error, {"damaged frame", "cut short"}), qPrintable(error));
        QVERIFY(camera.thread->newestForView({320, 240}).empty());
        camera.queue.push(Scene(1280, 720));
        CheckScene(camera.thread->next().image);
    }
};

QTEST_GUILESS_MAIN(CameraJpegTest)
#include "tst_camera_jpeg.moc"
