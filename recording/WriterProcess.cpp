#include "recording/WriterProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "recording/RecordingFolder.h"

namespace zentrik::recording {

namespace {

constexpr char kLinesFile[] = "cycles.jsonl";
constexpr char kSettingsFile[] = "run.json";

// The writer's first word: the folder is claimed, or refused ('w' and why).
constexpr char kClaimed = 'o';
constexpr char kRefused = 'w';
// A reply that the writer has stopped, and why.
constexpr char kFailed = 'e';

// A message's head: its kind, the name's length and the bytes' length.
struct Head {
    std::uint8_t kind;
    std::uint32_t nameSize;
    std::uint64_t byteCount;
} __attribute__((packed));

// A reply's text: its length, then the text.
std::string WithText(char kind, const std::string& text)
{
    const auto size = std::uint32_t(text.size());
    std::string reply(1, kind);
    reply.append(reinterpret_cast<const char*>(&size), sizeof size);
    return reply + text;
}

// Reads all `count` bytes; false at the end of the stream or on an error.
bool ReadAll(int fd, void* into, std::size_t count)
{
    auto* at = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = ::read(fd, at, count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        count -= std::size_t(got);
    }
    return true;
}

// One message's work; empty on success, else the cause.
std::string Carry(const RecordingFolder& folder, int& lines, const Head& head,
                  const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    switch (WriterProcess::Kind(head.kind)) {
    case WriterProcess::Kind::Settings:
        if (std::string problem = folder.writeWholeFile(kSettingsFile, bytes); !problem.empty()) {
            return problem;
        }
        lines = folder.createForAppending(kLinesFile);
        return lines < 0 ? std::string("cannot write ") + kLinesFile + ": " + std::strerror(errno)
                         : std::string();
    case WriterProcess::Kind::Frame: return folder.writeWholeFile(name, bytes);
    case WriterProcess::Kind::Line:
        if (lines < 0 || !WriteAll(lines, bytes.data(), bytes.size())) {
            return std::string("cannot write ") + kLinesFile + ": " +
                   std::strerror(lines < 0 ? EBADF : errno);
        }
        return {};
    }
    return "a message of no known kind";
}

// The writer's life: claims the folder, then writes what comes until the
// program closes the link or a write fails. Never returns.
[[noreturn]] void Serve(int link, const std::string& path)
{
    // Ctrl-C in a terminal reaches the whole process group: the writer
    // still writes what the program sent, and the program ends it.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    std::string problem;
    const RecordingFolder folder = RecordingFolder::claim(path, problem);
    if (!folder.valid()) {
        const std::string reply = WithText(kRefused, problem);
        WriteAll(link, reply.data(), reply.size());
        ::_exit(0);
    }
    WriteAll(link, &kClaimed, 1);
    int lines = -1;
    for (;;) {
        Head head{};
        if (!ReadAll(link, &head, sizeof head)) {
            ::_exit(0);
        }
        std::string name(head.nameSize, '\0');
        std::vector<std::uint8_t> bytes(head.byteCount);
        if (!ReadAll(link, name.data(), name.size()) ||
            !ReadAll(link, bytes.data(), bytes.size())) {
            ::_exit(0);
        }
        if (problem = Carry(folder, lines, head, name, bytes); !problem.empty()) {
            const std::string reply = WithText(kFailed, problem);
            WriteAll(link, reply.data(), reply.size());
            ::_exit(0);
        }
        WriteAll(link, &head.kind, 1);
    }
}

int PidFd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

WriterProcess::Started WriterProcess::start(const std::string& folder,
                                            std::chrono::steady_clock::time_point deadline)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {nullptr, std::string("cannot start the writer: ") + std::strerror(errno)};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return {nullptr, std::string("cannot start the writer: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        // Nothing of the program's stays open in the writer: a writer held
        // by the disk must not keep the controller's socket or a camera.
        const int link = 3;
        if (ends[1] != link) {
            ::dup2(ends[1], link);
        }
        ::close_range(link + 1, ~0U, 0);
        Serve(link, folder);
    }
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::unique_ptr<WriterProcess> writer(new WriterProcess(pid, ends[0]));

    std::string received;
    for (;;) {
        if (!received.empty() && received[0] == kClaimed) {
            return {std::move(writer), {}};
        }
        if (auto reply = TakeReply(received)) {
            return {nullptr, reply->problem};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{writer->link_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::max<long long>(left.count(), 0)));
        if (ready == 0) {
            return {nullptr, {}, false};
        }
        char bytes[512];
        const ssize_t got = ::read(writer->link_, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return {nullptr, "the writer ended before it opened the folder"};
        }
        if (got > 0) {
            received.append(bytes, std::size_t(got));
        }
    }
}

WriterProcess::~WriterProcess()
{
    if (link_ >= 0) {
        ::close(link_);
    }
    if (!ended_) {
        // Killed, never waited for: a process the disk holds cannot die
        // until the disk lets it go, and the program does not wait for that.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, WNOHANG);
    }
}

std::string WriterProcess::Message(Kind kind, const std::string& name,
                                   std::span<const std::uint8_t> bytes)
{
    const Head head{std::uint8_t(kind), std::uint32_t(name.size()), bytes.size()};
    std::string message(reinterpret_cast<const char*>(&head), sizeof head);
    message += name;
    message.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return message;
}

std::optional<WriterProcess::Reply> WriterProcess::TakeReply(std::string& received)
{
    if (received.empty()) {
        return std::nullopt;
    }
    const char kind = received[0];
    if (kind != kFailed && kind != kRefused) {
        received.erase(0, 1);
        return Reply{Kind(kind), false, {}};
    }
    std::uint32_t size = 0;
    if (received.size() < 1 + sizeof size) {
        return std::nullopt;
    }
    std::memcpy(&size, received.data() + 1, sizeof size);
    if (received.size() < 1 + sizeof size + size) {
        return std::nullopt;
    }
    Reply reply{Kind(kind), true, received.substr(1 + sizeof size, size)};
    received.erase(0, 1 + sizeof size + size);
    return reply;
}

void WriterProcess::finish(std::chrono::steady_clock::time_point deadline)
{
    ::close(link_);
    link_ = -1;
    const int exits = PidFd(pid_);
    if (exits >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{exits, POLLIN, 0};
        ::poll(&wait, 1, int(std::max<long long>(left.count(), 0)));
        ::close(exits);
    }
    ended_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
}

}  // namespace zentrik::recording
