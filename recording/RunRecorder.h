#pragma once

#include <atomic>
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

// Records a run into a folder: every frame a cycle grabbed, exactly as
// grabbed, as a PNG file numbered from 000001.png on without gaps (so that
// FOLDER/%06d.png replays them), one JSON line per cycle in cycles.jsonl,
// and the run's settings in run.json.
//
// A cycle never waits for the disk: record() only queues, and one writer
// thread of the recorder's own encodes and writes, in order. The queue holds
// at most `queuedFrames` frames; a frame that finds it full is dropped, its
// cycle's line says so, and the first drop is said once. Each frame is on
// disk, whole, before the line that names it, so a recording cut short at
// any point holds every frame its lines name. A write that fails (a full
// disk, a folder taken away) stops the recording with one notice; the run
// goes on, and record() does nothing from then on.
class RunRecorder {
public:
    // A few seconds of frames: 4 s at 30 frames a second, 7 MB.
    static constexpr std::size_t kQueuedFrames = 120;

    struct Options {
        // Where the recorder's one-line messages go (stderr, after the
        // program's name); called on either thread.
        std::function<void(const std::string&)> notice;
        // Called once, on the writer's thread, when an error stops the
        // recording.
        std::function<void()> stopped;
        std::size_t queuedFrames = kQueuedFrames;
        // Called on the writer's thread before it writes each cycle; a
        // test holds it to play a disk that cannot keep up.
        std::function<void()> beforeWrite;
    };

    // Starts recording into `folder`, made if it does not exist, and writes
    // run.json. Null after one notice naming the folder and the cause when
    // it cannot be written or holds a recording already.
    static std::unique_ptr<RunRecorder> start(const std::string& folder,
                                              const RunSettings& settings, Options options);

    // Writes what is queued, then ends the writer.
    ~RunRecorder();

    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Queues the cycle's line, and the frame it takes out of
    // record.summary.frame (none when the grab failed); returns at once.
    void record(CycleRecord& record);

    // False once an error has stopped the recording.
    bool recording() const { return !stopped_; }
    const std::string& folder() const { return folder_; }

    // The file name of frame `number`, from 1.
    static std::string FrameFileName(std::uint64_t number);

private:
    RunRecorder(std::string folder, int linesFile, Options options);

    void writeQueued();
    // Writes one cycle; false, after the notice, when a write failed.
    bool write(CycleRecord& record);
    void stop(const std::string& cause);

    const std::string folder_;
    const int linesFile_;  // cycles.jsonl, open for appending
    const Options options_;

    std::mutex mutex_;  // guards the members up to writer_
    std::condition_variable queued_;
    std::deque<CycleRecord> queue_;
    std::size_t framesQueued_ = 0;
    std::uint64_t framesNumbered_ = 0;
    std::uint64_t framesDropped_ = 0;
    bool ending_ = false;

    std::atomic<bool> stopped_{false};
    std::thread writer_;
};

}  // namespace zentrik::recording
