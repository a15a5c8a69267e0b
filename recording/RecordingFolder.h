#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zentrik::recording {

// The folder a recording goes into, opened once; every file of the
// recording is made inside it by name, so that a folder renamed or replaced
// by a link during the run cannot send a file elsewhere. Plain system calls
// only: it runs in the recorder's writer process.
class RecordingFolder {
public:
    // Opens `path`, made (with its parents) when missing, as a folder that
    // holds nothing, and not through a link at its end. On failure
    // `problem` says what is in the way ("the folder is not empty: it holds
    // 000002.png and 1 more") and the folder is not valid().
    static RecordingFolder claim(const std::string& path, std::string& problem);

    RecordingFolder() = default;
    RecordingFolder(RecordingFolder&& other) noexcept;
    RecordingFolder& operator=(RecordingFolder&& other) noexcept;
    ~RecordingFolder();

    bool valid() const { return fd_ >= 0; }

    // Writes `name` whole under a temporary name, then gives it its own, so
    // that a run cut short leaves no half-written file under a name a line
    // gives. Neither name may exist: nothing is replaced and no link is
    // followed. Empty on success, else the cause.
    std::string writeWholeFile(const std::string& name, std::span<const std::uint8_t> bytes) const;

    // Makes `name`, which must not exist, for appending; -1 with errno set
    // when it cannot.
    int createForAppending(const std::string& name) const;

private:
    explicit RecordingFolder(int fd) : fd_(fd) {}

    int fd_ = -1;
};

// Writes all of `bytes` to `fd`; false with errno set when a write failed.
bool WriteAll(int fd, const void* bytes, std::size_t count);

}  // namespace zentrik::recording
