#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/stream/H264RtpFrames.h"

namespace zentrik::opencv {

// An RTSP camera's H.264 video, its RTP interleaved on the RTSP connection
// (TCP), read here rather than by FFmpeg's demuxer: FFmpeg hands a frame on
// only once the next one begins, while RTP marks each frame's last packet.
// Errors are FFmpeg's codes (AVERROR), so that a stream read either way
// fails in the same words.
class RtspSession {
public:
    // True while a wait may go on; checked every few milliseconds.
    using Waiting = std::function<bool()>;

    enum class Outcome {
        Playing,   // H.264 on its way
        HandOver,  // not a stream this session reads (another codec, a
                   // redirect, no TCP): FFmpeg's demuxer is to open it
        Failed,    // `error` says why
    };
    static std::unique_ptr<RtspSession> open(const std::string& url, Waiting waiting,
                                             Outcome& outcome, int& error);
    // Tears the session down, waiting for nothing.
    ~RtspSession();

    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    // The parameter sets the camera described, after start codes.
    const std::vector<std::uint8_t>& parameterSets() const { return parameterSets_; }

    // The next whole access unit, or an AVERROR.
    int read(H264RtpFrames::Frame& frame);

    std::int64_t bytesRead() const { return bytesRead_; }

private:
    struct Response;
    explicit RtspSession(Waiting waiting) : waiting_(std::move(waiting)) {}

    int connectTo(const std::string& host, int port);
    int describeAndPlay(const std::string& url, Outcome& outcome);
    int send(const std::string& text);
    int fill();  // reads what has come, at least one byte
    int readResponse(Response& response, bool anyMessage = false);
    int request(const std::string& method, const std::string& uri, const std::string& headers,
                Response& response);
    std::string authorization(const std::string& method, const std::string& uri) const;
    void keepAlive();

    Waiting waiting_;
    int socket_ = -1;
    std::vector<std::uint8_t> input_;
    std::size_t consumed_ = 0;  // of input_
    std::int64_t bytesRead_ = 0;
    int cseq_ = 0;
    std::string user_, password_;
    std::string challenge_;  // the camera's WWW-Authenticate, once it asked
    std::string base_;       // the URL requests name, without credentials
    std::string session_;
    int channel_ = 0;
    std::int64_t keepAliveMs_ = 0;
    std::int64_t lastRequestMs_ = 0;
    std::vector<std::uint8_t> parameterSets_;
    std::optional<H264RtpFrames> frames_;  // once the description names the payload type
};

}  // namespace zentrik::opencv
