// Who reads a live source: while each frame finds a grab already waiting
// for it, the grabs read a stream on their own thread, as a client reading
// in its own loop does; once the grabs stay away, the capture thread reads
// again and a grab gets the newest frame, not one that queued meanwhile; a
// stream lost in a grab's read is reopened and read again; a camera is read
// by the capture thread alone. The source's frames come at a steady pace
// whether or not anyone reads, queued until read, as a socket's or a
// driver's buffers hold them.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "platform/ControlError.h"
#include "platform/camera/CaptureThread.h"
#include "platform/camera/view/LiveFeed.h"
#include "tests/support/ErrorFacts.h"

using namespace zentrik::opencv;
using namespace std::chrono_literals;
using zentrik::CameraSource;
using zentrik::ControlError;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kInterval = 5ms;  // 200 frames a second: longer than the grabs stay away
constexpr char kStream[] = "http://127.0.0.1:8080/video";

// What the source's readers share: its clock, its frame count, and what the
// test watches. Frame k is there from start + k * kInterval.
struct PacedFrames {
    const Clock::time_point start = Clock::now();
    std::atomic<int> next{0};
    std::thread::id grabThread = std::this_thread::get_id();
    std::atomic<int> readsOnGrabThread{0};
    std::set<int> lostAt;  // the frames whose reads find the source gone
    std::atomic<bool> lostOnGrabThread{false};
    std::atomic<int> reopened{0};

    // The newest frame there at `when`.
    int newestAt(Clock::time_point when) const { return int((when - start) / kInterval); }
};

// Hands over the oldest frame not yet read, waiting for it when it has not
// come: a 1 x 1 picture holding its number.
class PacedReader final : public LiveReader {
public:
    explicit PacedReader(PacedFrames& frames) : frames_(frames) {}

    bool read(cv::Mat& frame, std::string& why) override
    {
        const int number = frames_.next++;
        std::this_thread::sleep_until(frames_.start + number * kInterval);
        const bool onGrabThread = std::this_thread::get_id() == frames_.grabThread;
        if (frames_.lostAt.count(number) != 0) {
            frames_.lostOnGrabThread = onGrabThread;
            why = "unplugged for the test";
            return false;
        }
        frames_.readsOnGrabThread += onGrabThread ? 1 : 0;
        frame = cv::Mat(1, 1, CV_32SC1, cv::Scalar(number));
        return true;
    }

private:
    PacedFrames& frames_;
};

struct PacedSource {
    PacedFrames frames;
    zentrik::LiveFeed feed;
    std::unique_ptr<CaptureThread> thread;

    // Reopened, it is `reopenedAs`, as a camera found under another node is.
    explicit PacedSource(bool grabsMayRead = true, std::set<int> lostAt = {},
                         CameraSource reopenedAs = {CameraSource::Kind::Stream, kStream})
    {
        frames.lostAt = std::move(lostAt);
        OpenedLive opened;
        opened.reader = std::make_unique<PacedReader>(frames);
        opened.source = {CameraSource::Kind::Stream, kStream};
        opened.grabsMayRead = grabsMayRead;
        Reopen again{[this, reopenedAs](const StreamTimeouts&, std::stop_token) {
                         ++frames.reopened;
                         OpenedLive back;
                         back.reader = std::make_unique<PacedReader>(frames);
                         back.source = reopenedAs;
                         back.grabsMayRead = true;
                         return back;
                     },
                     false};
        LiveTimeouts timeouts;
        timeouts.reconnectPause = 10ms;
        thread = std::make_unique<CaptureThread>(std::move(opened), std::move(again), timeouts,
                                                 feed, cv::Size(1, 1));
    }

    int grab() { return thread->next().image.at<std::int32_t>(0, 0); }
};

}  // namespace

class CaptureThreadTest : public QObject {
    Q_OBJECT

private slots:
    void grabs_waiting_for_a_stream_read_it_on_their_own_thread_data()
    {
        QTest::addColumn<bool>("grabsMayRead");
        QTest::addColumn<bool>("readByGrabs");
        QTest::newRow("a stream") << true << true;
        // Its wait would end at the window's stop signals.
        QTest::newRow("a camera, by the capture thread alone") << false << false;
    }
    void grabs_waiting_for_a_stream_read_it_on_their_own_thread()
    {
        QFETCH(bool, grabsMayRead);
        QFETCH(bool, readByGrabs);
        PacedSource source(grabsMayRead);
        int previous = -1;
        for (int i = 0; i < 40; ++i) {
            const int frame = source.grab();
            QVERIFY2(frame > previous,
                     qPrintable(QString("frame %1 after %2").arg(frame).arg(previous)));
            previous = frame;
        }
        // The first frames come through the capture thread; a grab stalled
        // past the 2 ms now and then sends one more through it.
        const int byGrabs = source.frames.readsOnGrabThread;
        QVERIFY2(readByGrabs ? byGrabs >= 20 : byGrabs == 0,
                 qPrintable(QString("%1 of 40 frames read by the grabs").arg(byGrabs)));
    }

    void a_grab_after_a_stay_away_gets_the_newest_frame()
    {
        PacedSource source;
        for (int i = 0; i < 10; ++i) {
            source.grab();
        }
        // The cycle busy elsewhere for twenty frames, as while a slow robot
        // answers: the source's frames queue up meanwhile.
        std::this_thread::sleep_for(20 * kInterval);
        const Clock::time_point asked = Clock::now();
        const int frame = source.grab();
        QVERIFY2(
            frame >= source.frames.newestAt(asked) - 1,
            qPrintable(QString("frame %1 of %2").arg(frame).arg(source.frames.newestAt(asked))));
    }

    void a_source_lost_in_a_grabs_read_is_reopened()
    {
        constexpr int kLostAt = 20;
        PacedSource source(true, {kLostAt});
        QString failure;
        while (failure.isEmpty()) {
            try {
                source.grab();
            } catch (const ControlError& error) {
                failure = QString::fromUtf8(error.what());
            }
        }
        QVERIFY(source.frames.lostOnGrabThread);
        QCOMPARE(zentrik::testing::Lacking(failure, QString("lost stream ") + kStream,
                                           {"unplugged for the test", "reconnecting"}),
                 QString());
        // Grabs say the loss until the capture thread has the source back.
        const auto deadline = Clock::now() + 10s;
        int after = -1;
        while (after < 0 && Clock::now() < deadline) {
            try {
                after = source.grab();
            } catch (const ControlError&) {
            }
        }
        QVERIFY2(after > kLostAt, qPrintable(QString("frame %1 after the loss").arg(after)));
        QCOMPARE(source.frames.reopened.load(), 1);
    }

    void a_source_found_elsewhere_is_named_so_in_the_next_loss()
    {
        const CameraSource elsewhere{CameraSource::Kind::Camera, "/dev/video3"};
        PacedSource source(false, {10, 30}, elsewhere);
        QStringList losses;
        const auto deadline = Clock::now() + 10s;
        while (losses.size() < 2 && Clock::now() < deadline) {
            try {
                source.grab();
            } catch (const ControlError& error) {
                const QString cause = QString::fromUtf8(error.what());
                if (losses.isEmpty() || losses.back() != cause) {
                    losses << cause;
                }
            }
        }
        QCOMPARE(losses.size(), 2);
        QVERIFY2(losses[0].startsWith(QString("lost stream ") + kStream), qPrintable(losses[0]));
        QVERIFY2(losses[1].startsWith("lost camera /dev/video3:"), qPrintable(losses[1]));
    }
};

QTEST_GUILESS_MAIN(CaptureThreadTest)
#include "tst_capture_thread.moc"
