/*
 * Plays an RTSP camera's H.264 stream over a single TCP connection, with RTP packets interleaved
 * among the protocol's messages. open() connects, describeAndPlay() sends DESCRIBE, SETUP and
 * PLAY, and read() then turns packets into frames through frames_, which exists once PLAY is
 * answered. What the socket gives goes through fill() into input_, whose first consumed_ bytes are
 * spent; readers move consumed_ on by exactly what they parsed, so that the next one starts at a
 * message or packet boundary. Waits are cut into short slices and end with AVERROR_EXIT once
 * waiting_() returns false.
 */
#include "platform/camera/stream/RtspSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/base64.h>
#include <libavutil/error.h>
#include <libavutil/md5.h>
#include <libavutil/random_seed.h>
}

#include "platform/camera/stream/RtspDescription.h"

namespace zentrik::opencv {
namespace {

// An answer's header block or body past this is not a camera's.
constexpr std::size_t kMaxMessageBytes = 64 << 10;
// Without a timeout in the session's header, RTSP's own default, 60 s.
constexpr std::int64_t kDefaultSessionMs = 60000;
constexpr int kPollSliceMs = 10;

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Md5Hex(const std::string& text)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

// An answer's status as the error FFmpeg's own RTSP demuxer gives it.
int StatusError(int status)
{
    switch (status) {
    case 400: return AVERROR_HTTP_BAD_REQUEST;
    case 401: return AVERROR_HTTP_UNAUTHORIZED;
    case 403: return AVERROR_HTTP_FORBIDDEN;
    case 404: return AVERROR_HTTP_NOT_FOUND;
    default: return status >= 500 ? AVERROR_HTTP_SERVER_ERROR : AVERROR_HTTP_OTHER_4XX;
    }
}

}  // namespace

// One parsed message. A status of 0 stands for a request of the server's, or a status line without
// a number; a header sent twice keeps its last value.
struct RtspSession::Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Connects and negotiates. A session comes back only with Outcome::Playing. HandOver gives null
// with `error` 0, Failed gives null with `error` set; in both the session is destroyed on return,
// which closes its socket.
std::unique_ptr<RtspSession> RtspSession::open(const std::string& url, Waiting waiting,
                                               Outcome& outcome, int& error)
{
    char user[256] = {}, host[256] = {}, path[4096] = {};
    int port = -1;
    av_url_split(nullptr, 0, user, sizeof user, host, sizeof host, &port, path, sizeof path,
                 url.c_str());
    std::unique_ptr<RtspSession> session(new RtspSession(std::move(waiting)));
    const std::string credentials = user;
    // av_url_split() gives user and password in one piece; the first colon parts them, so
    // "cam:a:b" has the password "a:b".
    if (const auto colon = credentials.find(':'); colon != std::string::npos) {
        session->user_ = credentials.substr(0, colon);
        session->password_ = credentials.substr(colon + 1);
    } else {
        session->user_ = credentials;
    }
    if (port < 0) {
        port = 554;
    }
    const std::string name = host;
    // The host comes without its brackets, which an IPv6 address needs back, or its colons would
    // run into the port's.
    const bool ipv6 = name.find(':') != std::string::npos;
    session->base_ =
        "rtsp://" + (ipv6 ? "[" + name + "]" : name) + ":" + std::to_string(port) + path;
    error = session->connectTo(host, port);
    if (error == 0) {
        error = session->describeAndPlay(session->base_, outcome);
    }
    if (error != 0) {
        outcome = Outcome::Failed;
    }
    return outcome == Outcome::Playing ? std::move(session) : nullptr;
}

RtspSession::~RtspSession()
{
    if (socket_ < 0) {
        return;
    }
    // Without a session from SETUP there is nothing to end. The request goes out in one try and
    // its answer is not awaited, so that destruction does not block.
    if (!session_.empty()) {
        const std::string teardown =
            "TEARDOWN " + base_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
            "\r\nSession: " + session_ + "\r\n" + authorization("TEARDOWN", base_) + "\r\n";
        ::send(socket_, teardown.data(), teardown.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(socket_);
}

// Tries the host's addresses in turn until one connects. Returns 0 with socket_ set, or the last
// error met.
int RtspSession::connectTo(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        return AVERROR(EHOSTUNREACH);
    }
    int error = AVERROR(ECONNREFUSED);
    for (const addrinfo* address = found; address && socket_ < 0; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = AVERROR(errno);
        } else {
            pollfd ready{fd, POLLOUT, 0};
            while (::poll(&ready, 1, kPollSliceMs) == 0 && waiting_()) {
            }
            int status = 0;
            socklen_t length = sizeof status;
            // A refused connect also wakes the poll; SO_ERROR tells it from one that succeeded.
            if (ready.revents != 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) == 0 &&
                status == 0) {
                socket_ = fd;
                break;
            }
            // With a status the next address gets its turn; AVERROR_EXIT means the wait was ended,
            // and the others are not tried.
            error = ready.revents != 0 && status != 0 ? AVERROR(status) : AVERROR_EXIT;
        }
        ::close(fd);
        if (error == AVERROR_EXIT) {
            break;
        }
    }
    freeaddrinfo(found);
    return socket_ >= 0 ? 0 : error;
}

// Sends the whole text, however many pieces the socket takes it in. Stamping the time first lets
// any request, not just OPTIONS, put off the next keep-alive.
int RtspSession::send(const std::string& text)
{
    lastRequestMs_ = NowMs();
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t written =
            ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += std::size_t(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return AVERROR(errno);
        } else {
            pollfd ready{socket_, POLLOUT, 0};
            ::poll(&ready, 1, kPollSliceMs);
            if (!waiting_()) {
                return AVERROR_EXIT;
            }
        }
    }
    return 0;
}

// Appends at least one received byte to input_, or returns an error, AVERROR_EOF when the server
// closed. It may drop spent bytes and move the rest, so pointers and iterators into input_ do not
// outlive a call.
int RtspSession::fill()
{
    if (consumed_ > 0 && consumed_ == input_.size()) {
        input_.clear();
        consumed_ = 0;
    } else if (consumed_ > (1 << 16)) {
        // Dropping the spent front moves all that follows, so it waits until more than 64 KiB have
        // gathered.
        input_.erase(input_.begin(), input_.begin() + std::ptrdiff_t(consumed_));
        consumed_ = 0;
    }
    for (;;) {
        std::uint8_t buffer[1 << 16];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got > 0) {
            input_.insert(input_.end(), buffer, buffer + got);
            bytesRead_ += got;
            return 0;
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return AVERROR(errno);
        }
        pollfd ready{socket_, POLLIN, 0};
        ::poll(&ready, 1, kPollSliceMs);
        if (!waiting_()) {
            return AVERROR_EXIT;
        }
    }
}

// The next answer, past any RTP that comes before it (after PLAY, the
// answer to a keep-alive does); or, where `anyMessage`, a request of the
// server's too.
int RtspSession::readResponse(Response& response, bool anyMessage)
{
    for (;;) {
        // Enough to hold an RTP packet's whole prefix: '$', the channel and a 16-bit length.
        while (input_.size() - consumed_ < 4) {
            if (const int error = fill(); error != 0) {
                return error;
            }
        }
        const std::uint8_t* at = input_.data() + consumed_;
        if (at[0] == '$') {
            // Bytes 24 00 05 78 announce 0x0578 = 1400 bytes, 1404 with the prefix. The packet is
            // dropped: before PLAY is answered there is no frames_ to take it.
            const std::size_t length = 4 + ((std::size_t(at[2]) << 8) | at[3]);
            while (input_.size() - consumed_ < length) {
                if (const int error = fill(); error != 0) {
                    return error;
                }
            }
            consumed_ += length;
            continue;
        }
        const auto begin = input_.begin() + std::ptrdiff_t(consumed_);
        const std::uint8_t end[] = {'\r', '\n', '\r', '\n'};
        const auto headerEnd = std::search(begin, input_.end(), std::begin(end), std::end(end));
        if (headerEnd == input_.end()) {
            if (input_.size() - consumed_ > kMaxMessageBytes) {
                return AVERROR_INVALIDDATA;
            }
            if (const int error = fill(); error != 0) {
                return error;
            }
            // From the top again, since fill() may have left `begin` pointing into freed memory.
            continue;
        }
        std::istringstream lines(std::string(begin, headerEnd));
        std::string line;
        std::getline(lines, line);
        const bool answer = line.rfind("RTSP/", 0) == 0;
        if (!answer && (!anyMessage || line.find(" RTSP/") == std::string::npos)) {
            return AVERROR_INVALIDDATA;
        }
        response = Response{};
        // "RTSP/1.0 200 OK" has its first blank at 8, so 200 is read from 9 on. Without a blank
        // npos + 1 is 0, and the text reads as 0.
        response.status = answer ? std::atoi(line.c_str() + line.find(' ') + 1) : 0;
        while (std::getline(lines, line)) {
            if (const auto colon = line.find(':'); colon != std::string::npos) {
                response.headers[Lowered(Trimmed(line.substr(0, colon)))] =
                    Trimmed(line.substr(colon + 1));
            }
        }
        const std::size_t headerBytes = std::size_t(headerEnd - begin) + 4;
        // Missing, unreadable or negative lengths count as no body.
        const std::size_t bodyBytes =
            std::size_t(std::max(0L, std::atol(response.header("content-length").c_str())));
        if (bodyBytes > kMaxMessageBytes) {
            return AVERROR_INVALIDDATA;
        }
        while (input_.size() - consumed_ < headerBytes + bodyBytes) {
            if (const int error = fill(); error != 0) {
                return error;
            }
        }
        const auto body = input_.begin() + std::ptrdiff_t(consumed_ + headerBytes);
        response.body.assign(body, body + std::ptrdiff_t(bodyBytes));
        consumed_ += headerBytes + bodyBytes;
        return 0;
    }
}

// The Authorization line for one request, or nothing until a 401 has brought a challenge. A Digest
// answer hashes the method and URL in, so `uri` must be the very one in the request line.
std::string RtspSession::authorization(const std::string& method, const std::string& uri) const
{
    if (challenge_.empty()) {
        return {};
    }
    if (Lowered(challenge_).rfind("basic", 0) == 0) {
        const std::string plain = user_ + ":" + password_;
        std::vector<char> encoded(AV_BASE64_SIZE(plain.size()));
        av_base64_encode(encoded.data(), int(encoded.size()),
                         reinterpret_cast<const std::uint8_t*>(plain.data()), int(plain.size()));
        return "Authorization: Basic " + std::string(encoded.data()) + "\r\n";
    }
    const std::string realm = HeaderParameter(challenge_, "realm");
    const std::string nonce = HeaderParameter(challenge_, "nonce");
    const std::string secret = Md5Hex(user_ + ":" + realm + ":" + password_);
    const std::string target = Md5Hex(method + ":" + uri);
    std::string header = "Authorization: Digest username=\"" + user_ + "\", realm=\"" + realm +
                         "\", nonce=\"" + nonce + "\", uri=\"" + uri + "\"";
    // With qop the count and a client nonce enter the hash and must be sent along, as the server
    // needs them to work it out again.
    if (Lowered(HeaderParameter(challenge_, "qop")).find("auth") != std::string::npos) {
        const std::string count = "00000001";
        const std::string clientNonce = std::to_string(av_get_random_seed());
        header +=
            ", qop=auth, nc=" + count + ", cnonce=\"" + clientNonce + "\", response=\"" +
            Md5Hex(secret + ":" + nonce + ":" + count + ":" + clientNonce + ":auth:" + target) +
            "\"";
    } else {
        header += ", response=\"" + Md5Hex(secret + ":" + nonce + ":" + target) + "\"";
    }
    if (const std::string opaque = HeaderParameter(challenge_, "opaque"); !opaque.empty()) {
        header += ", opaque=\"" + opaque + "\"";
    }
    return header + "\r\n";
}

// One request and its answer; asked for credentials once, it asks again
// with them.
int RtspSession::request(const std::string& method, const std::string& uri,
                         const std::string& headers, Response& response)
{
    // A return of 0 means that an answer came, whatever its status: callers must look at that. The
    // text is built anew each round, as CSeq and the credentials change.
    for (int attempt = 0;; ++attempt) {
        std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                           "\r\nUser-Agent: Zentrik\r\n" + headers + authorization(method, uri);
        if (!session_.empty()) {
            text += "Session: " + session_ + "\r\n";
        }
        if (const int error = send(text + "\r\n"); error != 0) {
            return error;
        }
        if (const int error = readResponse(response); error != 0) {
            return error;
        }
        // A second 401 means the credentials were turned down, and a URL without a user has none
        // to try; both go back as the answer.
        if (response.status != 401 || attempt > 0 || user_.empty()) {
            return 0;
        }
        // Kept for later requests too, so those carry credentials from the first try.
        challenge_ = response.header("www-authenticate");
        if (challenge_.empty()) {
            return 0;
        }
    }
}

int RtspSession::describeAndPlay(const std::string& url, Outcome& outcome)
{
    // Set first, so that each return of 0 before PLAY succeeds hands the stream over; open() turns
    // an error into Failed.
    outcome = Outcome::HandOver;
    Response answer;
    if (const int error = request("DESCRIBE", url, "Accept: application/sdp\r\n", answer);
        error != 0) {
        return error;
    }
    if (answer.status >= 300 && answer.status < 400) {
        return 0;  // FFmpeg follows redirects
    }
    if (answer.status != 200) {
        return StatusError(answer.status);
    }
    const RtspVideo video = DescribedVideo(answer.body);
    if (!video.found) {
        return 0;  // FFmpeg says in its words what the stream holds
    }
    if (video.payloadType < 0 || video.interleavedMode) {
        return 0;
    }
    std::string base = answer.header("content-base");
    if (base.empty()) {
        base = answer.header("content-location");
    }
    if (base.empty()) {
        base = url;
    }
    // PLAY goes to the whole session; without a session control this is the base itself.
    const std::string aggregate = ResolvedUrl(base, video.sessionControl);
    if (const int error = request("SETUP", ResolvedUrl(base, video.control),
                                  "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", answer);
        error != 0) {
        return error;
    }
    if (answer.status == 461) {
        return 0;  // no TCP: FFmpeg may have RTP on UDP
    }
    if (answer.status != 200) {
        return StatusError(answer.status);
    }
    const std::string session = answer.header("session");
    // "1234;timeout=60" gives the id 1234, which request() adds from now on.
    session_ = session.substr(0, session.find(';'));
    const std::string timeout = HeaderParameter(session, "timeout");
    // Half the timeout leaves room for a late request: 60 s gives 60 * 1000 / 2 = 30000 ms.
    keepAliveMs_ = (timeout.empty() ? kDefaultSessionMs : std::atol(timeout.c_str()) * 1000) / 2;
    // A timeout of 0 or of no number would send an OPTIONS at every round of read().
    if (keepAliveMs_ <= 0) {
        keepAliveMs_ = kDefaultSessionMs / 2;
    }
    // The server may pick other channels than 0-1: from "2-3" atoi() takes 2, the RTP one.
    if (const std::string interleaved = HeaderParameter(answer.header("transport"), "interleaved");
        !interleaved.empty()) {
        channel_ = std::atoi(interleaved.c_str());
    }
    if (const int error = request("PLAY", aggregate, "Range: npt=0.000-\r\n", answer); error != 0) {
        return error;
    }
    if (answer.status != 200) {
        return StatusError(answer.status);
    }
    parameterSets_ = video.parameterSets;
    frames_.emplace(video.payloadType);
    outcome = Outcome::Playing;
    return 0;
}

// RTSP's session ends unless the client speaks within its timeout: an
// OPTIONS, whose answer read() passes over.
void RtspSession::keepAlive()
{
    if (NowMs() - lastRequestMs_ < keepAliveMs_) {
        return;
    }
    std::string text = "OPTIONS " + base_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                       "\r\nUser-Agent: Zentrik\r\nSession: " + session_ + "\r\n" +
                       authorization("OPTIONS", base_) + "\r\n";
    // The answer is not awaited here, as readResponse() would drop the RTP packets ahead of it.
    send(text);
}

int RtspSession::read(H264RtpFrames::Frame& frame)
{
    for (;;) {
        // Queued frames go first: one packet can finish two, the old one by its new timestamp and
        // its own by its marker.
        if (auto whole = frames_->take()) {
            frame = std::move(*whole);
            return 0;
        }
        keepAlive();
        while (input_.size() - consumed_ < 4) {
            if (const int error = fill(); error != 0) {
                return error;
            }
        }
        const std::uint8_t* at = input_.data() + consumed_;
        if (at[0] != '$') {
            Response ignored;  // a keep-alive's answer, or the server's own request
            if (const int error = readResponse(ignored, true); error != 0) {
                return error;
            }
            continue;
        }
        const std::size_t length = (std::size_t(at[2]) << 8) | at[3];
        while (input_.size() - consumed_ < 4 + length) {
            if (const int error = fill(); error != 0) {
                return error;
            }
        }
        // fill() may have moved input_, so the pointer is taken again.
        at = input_.data() + consumed_;
        // Packets on other channels, such as RTCP's, are passed over but still consumed. add()
        // copies what it keeps.
        if (at[1] == channel_) {
            frames_->add(at + 4, length);
        }
        consumed_ += 4 + length;
    }
}

}  // namespace zentrik::opencv
