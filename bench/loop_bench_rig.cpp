/*
 * Plays the camera and the robot controller on two loopback ports, one thread each, and measures
 * the time from a frame's send to the arrival of a command. With frames of its own, the rig sends
 * them periodically until the first command, lets the stream run dry, and from then on sends one
 * after each command. The controller thread asks for a frame by writing a byte to a pipe that the
 * camera thread polls. With a relayed stream, the camera thread passes on another server's parts
 * and that stream sets the pace. The send time, the count and the latencies are shared under
 * mutex_.
 */
#include "bench/loop_bench_rig.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace zentrik::bench {

namespace {

// Until the first command comes, frames go out at 50 a second, since a reader may need several
// before it answers any.
constexpr auto kWarmUpInterval = std::chrono::milliseconds(20);
// Long enough for every warm-up frame in flight to reach the reader.
constexpr auto kQuietTime = std::chrono::milliseconds(300);
// When no command has come this long after the last frame request, another frame is sent, so that
// a lost turn does not stall the run.
constexpr auto kRescueAfter = std::chrono::seconds(1);
constexpr int kPollMs = 50;  // how soon a thread sees the stop flag

// Reads errno, so it must be called before anything else can overwrite it.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("loop rig: " + what + ": " + std::strerror(errno));
}

// A listening socket on a free loopback port; returns it and sets `port`.
int Listen(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is zeroed, so its port is 0 and the kernel picks a free one at bind. getsockname
    // then writes the chosen port back into the same address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Returns -1 when the connection could not be accepted. Nagle's algorithm is switched off on the
// new socket, so that small replies and the ends of frames are not held back.
int Accept(int listener)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

bool SendAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // One call may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a reader that has gone into a failed call instead of a SIGPIPE that
        // would end the program.
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Reads a request's head; false when the client went away first.
bool ReadRequestHead(int fd)
{
    std::string head;
    char buffer[1024];
    // The blank line may be split between two reads, so the search covers all that has come. The
    // request itself is not looked at: any path gets the stream.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        head.append(buffer, std::size_t(got));
    }
    return true;
}

// Builds one complete multipart part, from the boundary to the closing line break, so that sending
// a frame takes no drawing or encoding.
std::vector<std::uint8_t> StreamPart(int id)
{
    cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar(110, 90, 70));
    // The target, (200, 40, 40) in RGB, left of centre: a turn left.
    cv::rectangle(frame, cv::Rect(5, 30, 20, 60), cv::Scalar(40, 40, 200), cv::FILLED);
    // The number is drawn as black and white blocks along the bottom, lowest bit leftmost. For id
    // 6 blocks 1 and 2 are white and the others black.
    for (int bit = 0; bit < kIdBits; ++bit) {
        const double level = (id >> bit) & 1 ? 255 : 0;
        cv::rectangle(
            frame,
            cv::Rect(bit * kIdBlockWidth, kIdBlockTop, kIdBlockWidth, kFrameHeight - kIdBlockTop),
            cv::Scalar::all(level), cv::FILLED);
    }
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::string head =
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
        "\r\n\r\n";
    std::vector<std::uint8_t> part(head.begin(), head.end());
    part.insert(part.end(), jpeg.begin(), jpeg.end());
    part.push_back('\r');
    part.push_back('\n');
    return part;
}

// Connects to the relayed stream and asks for it; -1 when it does not answer.
int OpenRelayed(const RelayedStream& relayed)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(relayed.port));
    // HTTP/1.0 rules out a chunked answer, whose size lines WholeParts would not understand.
    const std::string request = "GET " + relayed.path + " HTTP/1.0\r\n\r\n";
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendAll(fd, request.data(), request.size())) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// The length of the stream's head and whole parts at the start of `bytes`,
// past what was already passed on (`passed`, the head once sent); each part
// counts once its JPEG is in. Sets `parts` to how many whole parts it holds.
std::size_t WholeParts(const std::string& bytes, bool headPassed, int& parts)
{
    parts = 0;
    std::size_t end = 0;
    // A head without any part yet is a valid result: its length is returned with `parts` at 0, so
    // the viewer gets the head at once.
    if (!headPassed) {
        const std::size_t head = bytes.find("\r\n\r\n");
        if (head == std::string::npos) {
            return 0;
        }
        end = head + 4;
    }
    static constexpr std::string_view kLength = "Content-Length:";
    for (;;) {
        const std::size_t length = bytes.find(kLength, end);
        const std::size_t body = bytes.find("\r\n\r\n", length);
        // The blank line after the length must be in before the number is read, or a number cut in
        // the middle would pass for a smaller one.
        if (length == std::string::npos || body == std::string::npos) {
            return end;
        }
        // The conversion skips the space before the digits and stops at the line break after them.
        const std::size_t size = std::stoul(bytes.substr(length + kLength.size()));
        // With the blank line at 60 and a JPEG of 1000 bytes, the part is whole once 60 + 4 + 1000
        // = 1064 bytes are there.
        if (bytes.size() < body + 4 + size) {
            return end;
        }
        // The line break behind the JPEG is not counted, so it is passed on together with the next
        // part.
        end = body + 4 + size;
        ++parts;
    }
}

}  // namespace

LoopRig::LoopRig(std::chrono::microseconds settle) : settle_(settle)
{
    // All parts are encoded before the threads start, which keeps the encoding out of the measured
    // times and lets the camera thread read them without a lock.
    for (int id = 0; id < 256; ++id) {
        parts_[std::size_t(id)] = StreamPart(id);
    }
    start();
}

LoopRig::LoopRig(RelayedStream relayed) : relayed_(std::move(relayed))
{
    onDemand_ = true;
    start();
}

// The listeners and the pipe must exist before the threads that poll them. Clients may connect as
// soon as this returns, since the kernel queues them until a thread accepts.
void LoopRig::start()
{
    cameraListener_ = Listen(cameraPort_);
    controllerListener_ = Listen(controllerPort_);
    if (::pipe2(wakeCamera_, O_CLOEXEC) != 0) {
        Fail("pipe");
    }
    // The choice is made once, from relayed_, which the constructor must therefore have set
    // before.
    camera_ = std::thread([this] { relayed_ ? relayCamera() : serveCamera(); });
    controller_ = std::thread([this] { serveController(); });
}

LoopRig::~LoopRig()
{
    // Both threads must have ended before the descriptors are closed, as a closed number could be
    // given to another file while a thread still polls it.
    stop_ = true;
    camera_.join();
    controller_.join();
    for (int fd : {cameraListener_, controllerListener_, wakeCamera_[0], wakeCamera_[1]}) {
        ::close(fd);
    }
}

std::string LoopRig::streamUrl() const
{
    return "http://127.0.0.1:" + std::to_string(cameraPort_) + "/stream.mjpg";
}

std::vector<double> LoopRig::takeLatencies()
{
    const std::lock_guard lock(mutex_);
    // The list is left empty, so a call after the warm-up drops its samples and the next call
    // returns only later ones. Values are in seconds.
    return std::exchange(latencies_, {});
}

void LoopRig::sendFrame(int client)
{
    int id = 0;
    {
        // The time is taken before the send, so a latency includes the transfer. The lock ends
        // before the send, so a slow reader does not block the controller thread on it.
        const std::lock_guard lock(mutex_);
        // Ids wrap: frame 255 carries 255 and frame 256 carries 0 again.
        id = int(sent_++ % 256);
        newestSentAt_ = Clock::now();
    }
    // Set before the send: a reader quick enough to compare the picture's number with the newest
    // one would otherwise see the old number and pass over the very frame it should answer.
    newestId_ = id;
    SendAll(client, parts_[std::size_t(id)].data(), parts_[std::size_t(id)].size());
}

LoopRig::Clock::time_point LoopRig::newestSentAt()
{
    const std::lock_guard lock(mutex_);
    return newestSentAt_;
}

// Each byte asks for one frame. The viewer's socket belongs to the camera thread alone, so the
// controller thread asks instead of sending the frame itself.
void LoopRig::requestFrame()
{
    const char one = 1;
    if (::write(wakeCamera_[1], &one, 1) != 1) {
        Fail("wake the camera");
    }
}

void LoopRig::serveCamera()
{
    // Serves the newest viewer only: a reader that reconnects replaces the old one.
    int client = -1;
    auto nextWarmUpFrame = Clock::now();
    while (!stop_) {
        pollfd fds[2] = {{cameraListener_, POLLIN, 0}, {wakeCamera_[0], POLLIN, 0}};
        int timeout = kPollMs;
        if (client >= 0 && !onDemand_) {
            // Rounded up so that the poll does not end just before the frame is due: 12.3 ms left
            // gives 13. An overdue frame gives 0, and the poll returns at once.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(nextWarmUpFrame - Clock::now());
            timeout = int(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), kPollMs)));
        }
        ::poll(fds, 2, timeout);
        if (fds[0].revents & POLLIN) {
            const int viewer = Accept(cameraListener_);
            if (viewer >= 0 && ReadRequestHead(viewer)) {
                static constexpr std::string_view kHead =
                    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                    "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
                SendAll(viewer, kHead.data(), kHead.size());
                // The old viewer is closed only once the new one has sent a whole request.
                if (client >= 0) {
                    ::close(client);
                }
                client = viewer;
                nextWarmUpFrame = Clock::now();
            } else if (viewer >= 0) {
                ::close(viewer);
            }
        }
        if (fds[1].revents & POLLIN) {
            char wakes[64];
            const ssize_t count = ::read(wakeCamera_[0], wakes, sizeof wakes);
            // Requests are taken from the pipe even when no viewer is connected, and are then
            // dropped.
            for (ssize_t i = 0; i < count && client >= 0; ++i) {
                sendFrame(client);
            }
        }
        if (client >= 0 && !onDemand_ && Clock::now() >= nextWarmUpFrame) {
            sendFrame(client);
            // Counted from the due time, not from now, so that a late frame does not shift those
            // after it.
            nextWarmUpFrame += kWarmUpInterval;
        }
    }
    if (client >= 0) {
        ::close(client);
    }
}

void LoopRig::relayCamera()
{
    // One viewer at a time, each with a stream of its own from the start.
    int client = -1;
    int upstream = -1;
    std::string pending;
    bool headPassed = false;
    while (!stop_) {
        // Without an upstream only the listener is polled, and the second entry's revents stay 0.
        pollfd fds[2] = {{cameraListener_, POLLIN, 0}, {upstream, POLLIN, 0}};
        ::poll(fds, upstream >= 0 ? 2 : 1, kPollMs);
        if (fds[0].revents & POLLIN) {
            const int viewer = Accept(cameraListener_);
            if (viewer >= 0 && ReadRequestHead(viewer)) {
                // The new viewer gets a fresh upstream connection, because joining the old one
                // midway would leave it without the stream's head.
                for (int fd : {client, upstream}) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
                client = viewer;
                upstream = OpenRelayed(*relayed_);
                pending.clear();
                headPassed = false;
            } else if (viewer >= 0) {
                ::close(viewer);
            }
            // The second entry still describes the upstream just replaced, so its result must not
            // be used.
            continue;
        }
        // A hang-up counts as readable too, so that the recv below sees the end and closes the
        // connection.
        if (upstream < 0 || !(fds[1].revents & (POLLIN | POLLHUP))) {
            continue;
        }
        char buffer[16384];
        const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(upstream);
            upstream = -1;
            continue;
        }
        pending.append(buffer, std::size_t(got));
        int parts = 0;
        const std::size_t whole = WholeParts(pending, headPassed, parts);
        if (whole == 0) {
            continue;
        }
        // Parts are counted and timed just before they are passed on. With 3 sent and 2 arriving
        // together, sent_ becomes 5 and newestId_ 4, and both parts share one send time.
        if (parts > 0) {
            const std::lock_guard lock(mutex_);
            sent_ += std::uint64_t(parts);
            newestSentAt_ = Clock::now();
            newestId_ = int((sent_ - 1) % 256);
        }
        SendAll(client, pending.data(), whole);
        headPassed = true;
        // The start of an unfinished part stays for the next read to complete.
        pending.erase(0, whole);
    }
    for (int fd : {client, upstream}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Answers each command and decides when the next frame goes out. WarmUp lasts until the first
// command, Quiet lets the frames already sent drain, and OnDemand sends one frame per command and
// records latencies.
void LoopRig::serveController()
{
    static constexpr std::string_view kCommandStart = "*ROBOT*T";
    // The 8 characters of the start and two more, which are not examined.
    static constexpr std::size_t kCommandSize = 10;
    static constexpr std::string_view kReply = "OK\n";
    enum class Phase { WarmUp, Quiet, OnDemand } phase = Phase::WarmUp;
    Clock::time_point quietUntil;
    Clock::time_point lastFrameRequest;
    int client = -1;
    std::string pending;

    const auto sendNextFrame = [&] {
        // The pause gives the reader time to take the reply and wait for the next frame, so the
        // latency leaves out its work between cycles.
        if (settle_.count() > 0) {
            std::this_thread::sleep_for(settle_);
        }
        lastFrameRequest = Clock::now();
        requestFrame();
    };
    if (relayed_) {
        phase = Phase::OnDemand;  // the stream sets the pace
    }
    const auto onCommand = [&](Clock::time_point arrived) {
        // Commands in the first two phases are not measured, since several frames may be on their
        // way and the newest need not be the one answered.
        if (phase == Phase::OnDemand) {
            const double latency = std::chrono::duration<double>(arrived - newestSentAt()).count();
            const std::lock_guard lock(mutex_);
            // Stored before the reply goes out, so a client that has its reply finds the sample in
            // the list.
            latencies_.push_back(latency);
        }
        SendAll(client, kReply.data(), kReply.size());
        ++commands_;
        if (phase == Phase::WarmUp) {
            onDemand_ = true;  // no more periodic frames
            phase = Phase::Quiet;
            quietUntil = arrived + kQuietTime;
            return;
        }
        // A command during the quiet time ends it early and is followed by a frame like any later
        // one.
        phase = Phase::OnDemand;
        if (!relayed_) {
            sendNextFrame();
        }
    };

    while (!stop_) {
        pollfd fds[2] = {{controllerListener_, POLLIN, 0}, {client, POLLIN, 0}};
        ::poll(fds, client >= 0 ? 2 : 1, kPollMs);
        const auto now = Clock::now();
        if (phase == Phase::Quiet && now >= quietUntil) {
            // Nobody held a frame back: the reader waits for one.
            phase = Phase::OnDemand;
            sendNextFrame();
        } else if (phase == Phase::OnDemand && !relayed_ &&
                   now - lastFrameRequest >= kRescueAfter) {
            // The time of the last request is always set here, because without a relayed stream
            // each change to OnDemand sends a frame.
            ++rescues_;
            sendNextFrame();
        }
        if (fds[0].revents & POLLIN) {
            if (const int fd = Accept(controllerListener_); fd >= 0) {
                if (client >= 0) {
                    ::close(client);
                }
                client = fd;
                // Half a command from the old connection must not be joined to the first bytes of
                // the new one.
                pending.clear();
            }
            continue;
        }
        if (client < 0 || !(fds[1].revents & (POLLIN | POLLHUP))) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // Taken right after the read, so that parsing and replying do not count as latency.
        // Commands that come in one read share this time.
        const auto arrived = Clock::now();
        if (got <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        // Commands come unframed and may be cut anywhere.
        pending.append(buffer, std::size_t(got));
        // Takes out each complete command together with whatever stands before it. With a start at
        // 2 and 12 bytes pending, all 12 are erased.
        for (std::size_t at; (at = pending.find(kCommandStart)) != std::string::npos &&
                             pending.size() >= at + kCommandSize;) {
            pending.erase(0, at + kCommandSize);
            onCommand(arrived);
        }
        // A start whose last characters are still to come is kept, and only what precedes it goes.
        if (const std::size_t at = pending.find(kCommandStart); at != std::string::npos) {
            pending.erase(0, at);
        } else if (pending.size() >= kCommandStart.size()) {
            // The last 7 bytes may be the beginning of a start that was cut, so they stay: of 20
            // bytes, the first 13 are dropped. This also keeps the buffer short.
            pending.erase(0, pending.size() - (kCommandStart.size() - 1));
        }
    }
    if (client >= 0) {
        ::close(client);
    }
}

}  // namespace zentrik::bench
