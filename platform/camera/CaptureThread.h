#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/camera/CameraJpeg.h"
#include "platform/camera/FrameSlot.h"
#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/FrameProducer.h"
#include "platform/camera/shared/LiveReader.h"
#include "platform/camera/stream/StreamTimeouts.h"
#include "platform/camera/v4l2/CameraSettings.h"
#include "platform/camera/v4l2/CaptureMode.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik {
class LiveFeed;
}

namespace zentrik::opencv {

// A live source as it opened, a camera or a stream, to be read.
struct OpenedLive {
    std::unique_ptr<LiveReader> reader;  // null when `failure` says why
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
    // Cameras only: a handle of its own for the controls, and the mode the
    // camera delivers in.
    V4l2Device device;
    std::optional<CaptureMode> mode;
    // What ends the reader's waits: a stream's reads watch its token. The
    // capture thread takes it over and asks it to stop as it stops itself.
    std::stop_source stop;
    // Whether a grab may read it on the window's thread: a stream may. A
    // camera's wait in OpenCV ends at any signal, the window's stop signals
    // included, and would be taken for a lost camera; and a camera is read
    // by the capture thread alone.
    bool grabsMayRead = false;
};

// How a lost source is opened again, and what is said while it stays lost.
struct Reopen {
    // The same source again; a stop request ends the wait for it at once.
    std::function<OpenedLive(const StreamTimeouts&, std::stop_token)> open;
    // A camera's loss stays said as it was, one message for one outage; a
    // stream says why each attempt failed.
    bool sayEachFailure = true;
};

struct LiveTimeouts {
    // A grab waits this long for a frame newer than the last it took.
    std::chrono::milliseconds freshFrame{2000};
    // Between attempts to reopen a lost source.
    std::chrono::milliseconds reconnectPause{1000};
    // How long the grabs may stay away and still read the source themselves.
    std::chrono::microseconds lentWhileAway{2000};
    StreamTimeouts stream;
};

// A camera or stream read continuously on a thread of its own, so that a
// grab gets the newest frame rather than one queued in a buffer since the
// last grab. The thread only reads, hands the frame over and notifies: every
// conversion happens on the GUI thread, and only for the frames it uses.
//
// A camera sending JPEG has its frames kept compressed: a grab decodes the
// one it takes at the smallest scale that covers `least`, the live view the
// one it shows at the view's size, and the rest are never decoded.
//
// Where a stream is the slower side of the loop (each frame finds a grab
// already waiting for it, as with a camera that sends a frame only when
// asked), the thread lends its reader to the grabs and sleeps: a grab then
// reads the frame on its own thread, as a client reading in its own loop
// would, without a hand-over that wakes it. Nothing newer can be missed
// while the grabs come back within `lentWhileAway`, shorter than any frame
// interval; once no grab has read for that long, the thread takes its reader
// back, and the grabs get the newest frame from it again. A grab's read is
// bounded by the source's own read timeout, as the thread's is.
//
// A lost source (a stream that ends or falls silent, a camera unplugged) is
// reopened every `reconnectPause` until it answers; meanwhile grabs fail with
// the cause. A camera comes back in the mode it had, its settings made again;
// its loss is one message for the whole outage.
class CaptureThread final : public FrameProducer {
public:
    // Starts the thread on an already opened source. A camera's `settings`
    // (which must outlive this) get its handle back on each reopen.
    CaptureThread(OpenedLive opened, Reopen reopen, LiveTimeouts timeouts, LiveFeed& feed,
                  cv::Size least, CameraSettings* settings = nullptr);
    // Stops and joins the thread. A read or a reopen in progress is woken
    // rather than waited for: a stream's by its stop token, a camera's (in
    // OpenCV's wait for the device) by a signal to the thread.
    ~CaptureThread() override;

    Frame next() override;
    cv::Mat newestForView(cv::Size box) const override;

    // The processor time the capture thread has used so far.
    std::chrono::nanoseconds captureCpuTime();

private:
    void run(std::stop_token stop);
    void readOne(const std::stop_token& stop);
    void reconnect(std::stop_token stop);
    // Whichever thread holds the reader: what a read gave, to the slot. A
    // frame that came damaged is empty, with `why`.
    void handOver(cv::Mat frame, const std::string& why);
    // Whichever thread holds the reader: the read failed for `why`, and the
    // source is to be opened anew.
    void lose(const std::string& why);

    const cv::Size least_;
    // The camera's size, which the view's decoded size is fitted from.
    const cv::Size modeSize_;
    // JPEG frames' decoder, GUI thread only; null where frames come decoded.
    const std::unique_ptr<CameraJpeg> jpeg_;
    const Reopen reopen_;
    const LiveTimeouts timeouts_;
    LiveFeed& feed_;
    CameraSettings* const settings_;  // cameras only; guards itself

    // Used by whichever thread holds it, as the slot says (handed over
    // before the thread starts); null while the source is lost.
    std::unique_ptr<LiveReader> reader_;

    FrameSlot slot_;               // guards itself; says who holds the reader
    std::uint64_t lastTaken_ = 0;  // GUI thread only

    // Wakes the reconnect pause when the thread is asked to stop.
    std::mutex pauseMutex_;
    std::condition_variable_any pauseWake_;

    // Every wait of the thread watches it, the first reader's included.
    std::stop_source stop_;
    // Released by the thread as it leaves run().
    std::binary_semaphore ended_{0};

    std::jthread thread_;  // last: starts once everything above exists, stops first
};

}  // namespace zentrik::opencv
