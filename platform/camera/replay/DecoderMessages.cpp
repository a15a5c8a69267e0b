/*
 * Points descriptor 2 at an in-memory file from construction until take(), which puts the real
 * stderr back, reads the file and returns its text on one line. The destructor calls take() too,
 * which does nothing the second time because both descriptors are then -1.
 */
#include "platform/camera/replay/DecoderMessages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zentrik::opencv {

DecoderMessages::DecoderMessages()
{
    if (std::getenv("OPENCV_LOG_LEVEL")) {
        return;
    }
    // Text still buffered from before belongs on the real stderr, so it is flushed before the
    // switch.
    std::cerr.flush();
    std::fflush(stderr);
    caught_ = ::memfd_create("zentrik-decoder-messages", MFD_CLOEXEC);
    saved_ = caught_ < 0 ? -1 : ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(caught_, 2) < 0) {
        // Nothing is caught: the messages go where they went before.
        take();
    }
}

DecoderMessages::~DecoderMessages()
{
    take();
}

std::string DecoderMessages::take()
{
    std::string text;
    if (saved_ >= 0) {
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        char buffer[4096];
        ssize_t got = 0;
        std::size_t total = 0;
        // A decoder says little; the first few kilobytes are plenty.
        while (total < 16384 && (got = ::pread(caught_, buffer, sizeof buffer, off_t(total))) > 0) {
            text.append(buffer, std::size_t(got));
            total += std::size_t(got);
        }
    }
    if (caught_ >= 0) {
        ::close(caught_);
        caught_ = -1;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "; ");
    }
    return text;
}

}  // namespace zentrik::opencv
