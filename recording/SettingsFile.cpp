#include "recording/SettingsFile.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/RegularFile.h"

namespace zentrik::recording {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::unique_ptr<SettingsFile> SettingsFile::open(const std::string& path, std::string& error)
{
    std::string why;
    const int fd = OpenRegularFile(path, why);
    if (fd < 0) {
        error = "cannot read " + path + ": " + why;
        return nullptr;
    }
    return std::unique_ptr<SettingsFile>(new SettingsFile(path, fd));
}

SettingsFile::~SettingsFile()
{
    ::close(fd_);
}

bool SettingsFile::fill(std::string& error)
{
    if (atEnd_) {
        return false;
    }
    buffer_.erase(0, taken_);
    taken_ = 0;
    std::array<char, kChunk> chunk;
    for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read " + path_ + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            atEnd_ = true;
            return false;
        }
        buffer_.append(chunk.data(), std::size_t(got));
        return true;
    }
}

std::optional<std::string> SettingsFile::readAll(std::size_t limit, std::string& error)
{
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        error = "cannot read " + path_ + ": " + std::strerror(errno);
        return std::nullopt;
    }
    buffer_.clear();
    taken_ = 0;
    atEnd_ = false;
    lineNumber_ = 0;
    while (fill(error)) {
        if (buffer_.size() > limit) {
            error = path_ + " is larger than " + MebibyteText(limit) +
                    ", far more than a run's settings take";
            return std::nullopt;
        }
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    return std::exchange(buffer_, {});
}

std::optional<std::string> SettingsFile::readLine(std::size_t limit, std::string& error)
{
    std::size_t searched = taken_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        const std::size_t length = (end == std::string::npos ? buffer_.size() : end) - taken_;
        if (length > limit) {
            error = path_ + " line " + std::to_string(lineNumber_ + 1) + " is longer than " +
                    MebibyteText(limit) + ", far more than a recorded cycle's line takes";
            return std::nullopt;
        }
        if (end != std::string::npos) {
            std::string line = buffer_.substr(taken_, length);
            taken_ = end + 1;
            ++lineNumber_;
            return line;
        }
        searched = buffer_.size();
        const std::size_t before = taken_;
        if (!fill(error)) {
            if (!error.empty() || buffer_.size() == taken_) {
                return std::nullopt;
            }
            std::string last = buffer_.substr(taken_);  // a last line without its '\n'
            taken_ = buffer_.size();
            ++lineNumber_;
            return last;
        }
        searched -= before;  // fill() dropped what was taken before it
    }
}

std::string MebibyteText(std::size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace zentrik::recording
