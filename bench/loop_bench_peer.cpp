/*
 * Opens a video stream through OpenCV, reads frames from it and answers a frame with a turn
 * command over TCP. A frame read stays in capture_, where turnOnFrame takes it, so a read and a
 * connected controller must come first. The target and the vote grid carry over from one turn to
 * the next.
 */
#include "bench/loop_bench_peer.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "bench/loop_bench_processes.h"
#include "bench/loop_bench_rig.h"
#include "platform/camera/shared/BmpPicture.h"

namespace zentrik::bench {

struct RawClient::Capture {
    cv::VideoCapture capture;
    cv::Mat frame;
};

RawClient::RawClient(const std::string& streamUrl)
    : capture_(std::make_unique<Capture>()),
      target_{kTrackedColour.red, kTrackedColour.green, kTrackedColour.blue, kTrackedTolerance}
{
    // A stream that cannot be opened ends construction here, so no RawClient exists without an
    // open capture.
    if (!capture_->capture.open(streamUrl, cv::CAP_FFMPEG)) {
        throw std::runtime_error("raw client: cannot open " + streamUrl);
    }
}

RawClient::~RawClient()
{
    if (controller_ >= 0) {
        ::close(controller_);
    }
}

void RawClient::readFrame()
{
    if (!capture_->capture.read(capture_->frame) || capture_->frame.empty()) {
        throw std::runtime_error("raw client: the stream ended");
    }
}

int RawClient::readFrameId()
{
    readFrame();
    const cv::Mat& frame = capture_->frame;
    int id = 0;
    for (int bit = 0; bit < kIdBits; ++bit) {
        // Only the inside of each block is averaged, 4 pixels in from its edges, because JPEG
        // compression smears the border between a black and a white block.
        const cv::Rect middle(bit * kIdBlockWidth + 4, kIdBlockTop + 4, kIdBlockWidth - 8,
                              kFrameHeight - kIdBlockTop - 8);
        // Blocks are drawn black or white, so 128 splits them on any channel. Bit 0 is the
        // leftmost block: white blocks 0 and 2 alone give 1 + 4 = 5.
        if (cv::mean(frame(middle))[1] > 128) {
            id |= 1 << bit;
        }
    }
    return id;
}

void RawClient::connectController(int port)
{
    controller_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (controller_ < 0 ||
        ::connect(controller_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("raw client: cannot connect to the controller: ") +
                                 std::strerror(errno));
    }
    // Without this, a small command could be held back until earlier data is acknowledged, and the
    // wait would be counted as cycle time.
    const int on = 1;
    ::setsockopt(controller_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void RawClient::turnOnFrame()
{
    using namespace modImageProcess;
    const cv::Mat& frame = capture_->frame;
    picture_.resize(opencv::BmpFileBytes(frame.cols, frame.rows));
    opencv::WriteBmp24(frame, picture_.data());
    const FrameDecision decision =
        DecideOnFrame(picture_, std::int32_t(picture_.size()), target_, unseen_, unseen_, grid_);
    // The next frame's scan starts from the target this decision returned, so turns depend on the
    // order of the frames.
    target_ = decision.next;
    ClearVoteGrid(grid_);
    const char* turn = DirectionCommand(decision.direction);
    if (!turn) {
        throw std::runtime_error("raw client: a frame without a turn (direction " +
                                 std::to_string(decision.direction) + ")");
    }
    const std::size_t length = std::strlen(turn);
    if (::send(controller_, turn, length, MSG_NOSIGNAL) != ssize_t(length)) {
        throw std::runtime_error("raw client: send failed");
    }
    char reply[64];
    for (;;) {
        const ssize_t got = ::recv(controller_, reply, sizeof reply, 0);
        if (got <= 0) {
            throw std::runtime_error("raw client: the controller went away");
        }
        // Bytes after the newline are dropped with the buffer. That suits one reply per command,
        // with no second command sent before the reply.
        if (std::memchr(reply, '\n', std::size_t(got))) {
            return;
        }
    }
}

}  // namespace zentrik::bench
