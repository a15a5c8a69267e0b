#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zentrik::recording {

// The recorder's writer: a process of its own, forked before the camera
// opens, which holds the recording's folder and does every disk call of the
// recording. A write the kernel holds uninterruptibly holds that process
// alone; the program can always end without it.
//
// The program talks to it over a socket: messages of a kind, a file name and
// bytes one way, one reply a message the other, in order. The first error
// ends the writer after its reply says why.
class WriterProcess {
public:
    enum class Kind : std::uint8_t {
        Settings = 's',  // run.json, and cycles.jsonl made empty
        Frame = 'f',     // a frame's PNG file under its name
        Line = 'l',      // bytes appended to cycles.jsonl
    };

    // A reply: the message of `kind` is on disk, or the writer has stopped
    // for `problem`.
    struct Reply {
        Kind kind;
        bool failed = false;
        std::string problem;
    };

    struct Started {
        std::unique_ptr<WriterProcess> writer;  // null when refused or silent
        std::string problem;                    // why the folder was refused
        bool answered = true;                   // false: the disk did not answer in time
    };

    // Forks the writer, which claims `folder` (RecordingFolder::claim) and
    // says how that went; waits for that answer until `deadline` at most.
    static Started start(const std::string& folder, std::chrono::steady_clock::time_point deadline);

    // Ends the writer at once, unless finish() has seen it end.
    ~WriterProcess();

    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    // The socket to the writer, non-blocking, for poll().
    int link() const { return link_; }
    pid_t pid() const { return pid_; }

    static std::string Message(Kind kind, const std::string& name,
                               std::span<const std::uint8_t> bytes);
    // Takes the first whole reply off the front of `received`.
    static std::optional<Reply> TakeReply(std::string& received);

    // Closes the link, so that the writer ends once it has written what it
    // was sent, and waits for it until `deadline`; then ends it.
    void finish(std::chrono::steady_clock::time_point deadline);

private:
    WriterProcess(pid_t pid, int link) : pid_(pid), link_(link) {}

    pid_t pid_;
    int link_;
    bool ended_ = false;
};

}  // namespace zentrik::recording
