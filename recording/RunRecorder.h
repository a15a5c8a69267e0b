#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "recording/CycleJson.h"
#include "recording/RunSettings.h"

namespace zentrik::recording {

class WriterProcess;

// Records a run into a folder: every frame a cycle grabbed, exactly as
// grabbed, as a PNG file numbered from 000001.png on without gaps (so that
// FOLDER/%06d.png replays them), one JSON line per cycle in cycles.jsonl,
// and the run's settings in run.json.
//
// The folder must be new or empty, and every file is made new inside it:
// nothing already there is replaced and no link is followed. A cycle never
// waits for the disk: record() only queues; a thread of the recorder's own
// encodes the frames as PNG and hands them, with the lines, to a writer
// process (WriterProcess), which alone touches the disk, in order. At most
// `queuedFrames` frames wait for the encoder or the disk; a frame that finds
// that many is dropped, its cycle's line says so, and the first drop is said
// once, naming which of the two fell behind. Each frame is on disk, whole,
// before the line that names it, so a recording cut short at any point
// holds every frame its lines name. A write that fails (a full disk, a
// folder taken away) stops the recording with one notice; the run goes on,
// and record() does nothing from then on.
class RunRecorder {
public:
    // A few seconds of frames: 4 s at 30 frames a second, 7 MB.
    static constexpr std::size_t kQueuedFrames = 120;
    // How long the start and the end wait for the disk, at most.
    static constexpr std::chrono::milliseconds kDiskWait{2000};

    struct Options {
        // Where the recorder's one-line messages go (stderr, after the
        // program's name); called on either thread.
        std::function<void(const std::string&)> notice;
        // Called once, on the recorder's thread, when an error stops the
        // recording.
        std::function<void()> stopped;
        std::size_t queuedFrames = kQueuedFrames;
        // How long the end waits for what is queued to reach the disk.
        std::chrono::milliseconds endWait = kDiskWait;
        // Called on the recorder's thread before it encodes each frame; a
        // test holds it to play an encoder that cannot keep up.
        std::function<void()> beforeEncode;
    };

    // A folder claimed for a recording, or why not.
    struct Claim {
        std::unique_ptr<RunRecorder> recorder;  // null when refused or the disk is silent
        std::string folder;
        std::string problem;      // what is in the way, when refused
        bool diskSilent = false;  // no answer from the disk within kDiskWait
        // What a front end says when the recorder is null, after its name:
        // "--record DIR: the folder is not empty: ...; name a new or empty folder".
        std::string line() const;
    };

    // Starts the writer and claims `folder` for it: made if missing, else it
    // must be an empty folder, not a link. Waits for the disk for kDiskWait
    // at most. Run it before the camera opens: it forks.
    static Claim claim(const std::string& folder, Options options);

    // Begins the recording claimed: run.json with `settings`, cycles.jsonl.
    void begin(const RunSettings& settings);

    // claim() and begin(), for a recording started while the program runs:
    // null after one notice naming the folder and the cause.
    static std::unique_ptr<RunRecorder> start(const std::string& folder,
                                              const RunSettings& settings, Options options);

    // Waits options.endWait at most for what is queued to reach the disk,
    // then ends the writer; what did not is said in one notice.
    ~RunRecorder();

    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Queues the cycle's line, and the frame it takes out of
    // record.summary.frame (none when the grab failed); returns at once.
    void record(CycleRecord& record);

    // False once an error has stopped the recording.
    bool recording() const { return !stopped_; }
    const std::string& folder() const { return folder_; }
    // The writer process, for a test to hold it as a stalled disk would.
    int writerProcess() const;

    // The file name of frame `number`, from 1.
    static std::string FrameFileName(std::uint64_t number);

private:
    // What waits for the recorder's thread: a cycle, or the settings.
    struct Queued {
        CycleRecord cycle;
        std::string settings;  // run.json's text; the cycle is empty then
    };

    RunRecorder(std::string folder, std::unique_ptr<WriterProcess> writer, Options options);

    void queue(Queued queued);
    void carry();
    // The messages for the writer that `queued` becomes; empty, after the
    // notice, when its frame cannot be encoded.
    std::string messagesOf(Queued& queued);
    void stop(const std::string& cause);
    void wake();

    const std::string folder_;
    const std::unique_ptr<WriterProcess> writer_;
    const Options options_;
    const int wakeUp_;  // an eventfd: something was queued, or the end came

    std::mutex mutex_;  // guards the members up to stopped_
    std::condition_variable carried_;
    std::deque<Queued> queue_;
    std::size_t framesToEncode_ = 0;  // queued, or being encoded
    std::size_t framesToWrite_ = 0;   // encoded, not yet on disk
    std::size_t linesToWrite_ = 0;    // sent to the writer, not yet on disk
    std::size_t unanswered_ = 0;      // messages the writer has not replied to
    std::uint64_t framesNumbered_ = 0;
    std::uint64_t framesDropped_ = 0;
    bool ending_ = false;
    bool carrierDone_ = false;

    std::atomic<bool> abandoned_{false};
    std::atomic<bool> stopped_{false};
    std::thread carrier_;
};

}  // namespace zentrik::recording
