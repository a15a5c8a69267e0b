#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// Opening a recording's file (its settings, its frames) only when it is a
// regular file. A link to /dev/zero would be read for ever and a FIFO
// waited on for ever: both are refused at once.
namespace zentrik {

// What a file is when it is not a regular one, as a message says it.
inline std::string NotRegularFileKind(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a plain file";
}

// An open file descriptor for `path`, or -1 with `why` set: "no such file",
// "a FIFO, not a regular file", the system's reason. Nothing but a regular
// file is opened (opening a device may act on it), the open does not block
// (a FIFO without a writer would), and the kind is checked again on what was
// opened, so a file swapped in meanwhile is not read instead. `missing`,
// when given, tells a file that is not there from one that cannot be read.
inline int OpenRegularFile(const std::string& path, std::string& why, bool* missing = nullptr)
{
    const auto refuse = [&why](const struct stat& status) {
        why = NotRegularFileKind(status.st_mode) + ", not a regular file";
        return -1;
    };
    if (missing) {
        *missing = false;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (missing) {
            *missing = error == ENOENT || error == ENOTDIR;
        }
        why = error == ENOENT ? std::string("no such file") : std::strerror(error);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse(status);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(status);
    }
    return fd;
}

}  // namespace zentrik
