#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// A recording's text file (run.json, cycles.jsonl) read within bounds.
namespace zentrik::recording {

// Only a regular file is read, never a device, a FIFO or a folder, and no
// more is held at a time than the caller allows: memory never follows the
// size of the file.
class SettingsFile {
public:
    // Null, with `error` naming the file and why, when it is not a regular
    // file or cannot be opened.
    static std::unique_ptr<SettingsFile> open(const std::string& path, std::string& error);
    ~SettingsFile();

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // The whole file, from its start; nullopt, with `error` set, when it
    // holds more than `limit` bytes or a read fails.
    std::optional<std::string> readAll(std::size_t limit, std::string& error);

    // The next line, without its '\n'; nullopt at the end (`error` left
    // empty), or with `error` set when the line is longer than `limit` bytes
    // or a read fails. `lineNumber` counts the lines read, from 1.
    std::optional<std::string> readLine(std::size_t limit, std::string& error);
    int lineNumber() const { return lineNumber_; }

    const std::string& path() const { return path_; }

private:
    SettingsFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    // Refills the buffer; false at the end or on a failed read (`error` set).
    bool fill(std::string& error);

    const std::string path_;
    const int fd_;
    std::string buffer_;  // read but not yet taken
    std::size_t taken_ = 0;
    bool atEnd_ = false;
    int lineNumber_ = 0;
};

// A byte count as a message says it: "1 MiB", "16 MiB".
std::string MebibyteText(std::size_t bytes);

}  // namespace zentrik::recording
