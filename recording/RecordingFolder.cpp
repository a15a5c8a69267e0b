/*
 * Claims an empty folder for a recording and creates files in it without replacing any. claim
 * opens or makes the folder and hands back an object owning its descriptor; the files are then
 * created relative to that descriptor, so they land in the folder that was checked even if its
 * path is renamed. Failures come back as text built from errno, which is why the message is taken
 * before any clean-up call.
 */
#include "recording/RecordingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace zentrik::recording {

namespace {

// O_NOFOLLOW concerns only the last part of the path; links earlier in it are followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::string SystemError()
{
    return std::strerror(errno);
}

// What the open folder `fd` holds, or empty when it holds nothing.
std::string Contents(int fd, std::string& problem)
{
    // closedir also closes the descriptor its stream was made from, so the listing gets a
    // duplicate and `fd` stays open for the caller.
    const int listed = ::dup(fd);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        problem = "cannot read the folder: " + SystemError();
        // A failed fdopendir does not take the descriptor over, so it is closed here.
        if (listed >= 0) {
            ::close(listed);
        }
        return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(entries);
    if (names.empty()) {
        return {};
    }
    // The smallest name is reported, so the message does not depend on listing order: b, a and c
    // give "it holds a and 2 more".
    const std::string& first = *std::min_element(names.begin(), names.end());
    const std::size_t more = names.size() - 1;
    return "it holds " + first + (more > 0 ? " and " + std::to_string(more) + " more" : "");
}

}  // namespace

// Loops because write may take only part of the bytes. On false errno holds the cause, and some of
// the bytes may already be written.
bool WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, at, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                // A write of nothing sets no errno, so one is supplied for the caller's message.
                errno = EIO;
            }
            return false;
        }
        at += written;
        count -= std::size_t(written);
    }
    return true;
}

// `problem` must be empty on entry: after listing the folder, any text in it is taken as a
// failure.
RecordingFolder RecordingFolder::claim(const std::string& path, std::string& problem)
{
    int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            problem = "cannot make the folder: " + error.message();
            return {};
        }
        fd = ::open(path.c_str(), kFolderFlags);
    }
    if (fd < 0) {
        struct stat found {};
        // A link opened with these flags may be reported as ENOTDIR, as a plain file is, so lstat
        // tells them apart. A st_mode still 0 afterwards means lstat found nothing: for
        // notes.txt/run, where notes.txt is a file, it fails too and the third message applies.
        if (errno == ELOOP ||
            (errno == ENOTDIR && ::lstat(path.c_str(), &found) == 0 && S_ISLNK(found.st_mode))) {
            problem = "it is a symbolic link, not a folder";
        } else if (errno == ENOTDIR && found.st_mode != 0) {
            problem = "it is not a folder";
        } else if (errno == ENOTDIR) {
            problem = "cannot make the folder: a part of its path is a file, not a folder";
        } else {
            problem = "cannot open the folder: " + SystemError();
        }
        return {};
    }
    // From here the object owns the descriptor, so the early returns below close it.
    RecordingFolder folder(fd);
    const std::string contents = Contents(fd, problem);
    if (!problem.empty()) {
        return {};
    }
    if (!contents.empty()) {
        problem = "the folder is not empty: " + contents;
        return {};
    }
    return folder;
}

RecordingFolder::RecordingFolder(RecordingFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

RecordingFolder& RecordingFolder::operator=(RecordingFolder&& other) noexcept
{
    // Without this test, assigning an object to itself would leave it holding a number it had just
    // closed.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RecordingFolder::~RecordingFolder()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Returns an empty string on success, otherwise the message. The bytes go to a .part file first,
// so the final name appears only once they have all been written.
std::string RecordingFolder::writeWholeFile(const std::string& name,
                                            std::span<const std::uint8_t> bytes) const
{
    const std::string part = name + ".part";
    const auto failed = [&](const std::string& why, bool made) {
        // When the .part file could not be created, one already there is not this call's and is
        // left alone.
        if (made) {
            ::unlinkat(fd_, part.c_str(), 0);
        }
        return "cannot write " + name + ": " + why;
    };
    const int file = ::openat(fd_, part.c_str(), kNewFileFlags, 0644);
    if (file < 0) {
        return failed(SystemError(), false);
    }
    const bool written = WriteAll(file, bytes.data(), bytes.size());
    const std::string cause = written ? std::string() : SystemError();
    // close comes first in the test so that it runs after a failed write too. Its own failure
    // counts, since a write error may surface only there.
    if (::close(file) != 0 || !written) {
        return failed(cause.empty() ? SystemError() : cause, true);
    }
    // Given its name without replacing a file that has come to bear it.
    if (::renameat2(fd_, part.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Only these two suggest that the flag or the call is unsupported. Others, such as EEXIST for
    // a name already taken, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        return failed(SystemError(), true);
    }
    // A file system without the flag: a hard link cannot replace either.
    if (::linkat(fd_, part.c_str(), fd_, name.c_str(), 0) != 0) {
        return failed(SystemError(), true);
    }
    ::unlinkat(fd_, part.c_str(), 0);
    return {};
}

// The caller owns the descriptor returned; -1 leaves the cause in errno. An existing name is
// refused, and each write goes to the end of the file.
int RecordingFolder::createForAppending(const std::string& name) const
{
    return ::openat(fd_, name.c_str(), kNewFileFlags | O_APPEND, 0644);
}

}  // namespace zentrik::recording
