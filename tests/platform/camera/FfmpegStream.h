#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QThread>

#include "tests/platform/camera/TestStream.h"

namespace zentrik::testing {

class FfmpegStreamWorker;

// A camera's stream made by Debian's ffmpeg program from raw frames the test
// feeds it at a steady rate: the encoder and the server are ffmpeg's own.
//   HTTP  MPEG-TS (H.264) or multipart MJPEG, served by ffmpeg with
//         -listen 1. That serves one client and ends when the client has
//         gone, so a new ffmpeg is started for the next one, on the same port.
//   RTSP  H.264 pushed by ffmpeg to an RTSP::Server relay (Debian's
//         librtsp-server-perl, tests/platform/camera/rtsp-relay.pl), which clients
//         read over RTP on UDP.
//   RTSP from GStreamer: H.264 encoded by GStreamer's x264enc and served by
//         its RTSP server (tests/platform/camera/gst-rtsp-camera.py), as a
//         camera's own server sends it, RTP marking each frame's end.
// Feeding runs on a thread of its own, so a test may block in a grab. A frame
// is written only once ffmpeg has taken the one before: while ffmpeg waits for
// a client, frames are dropped rather than queued.
class FfmpegStream final : public TestStream {
public:
    enum class Codec { H264, Mjpeg };
    enum class Transport { Http, Rtsp, GstreamerRtsp };

    struct Options {
        Codec codec = Codec::H264;
        Transport transport = Transport::Http;
        int width = 160;
        int height = 120;
        int intervalMs = 40;
        Bgr colour{0, 0, 255};
        // When set, paints each frame (BGR rows, no padding) instead of the
        // plain colour. Called on the stream's thread, with the frame's number.
        std::function<void(std::int64_t number, std::vector<std::uint8_t>& bgr)> paint;
        // When set, told each frame's number as it goes to ffmpeg, on the
        // stream's thread.
        std::function<void(std::int64_t number)> sent;
    };

    // Throws std::runtime_error when ffmpeg (or the relay) cannot be started.
    explicit FfmpegStream(Options options);
    ~FfmpegStream() override;

    QString url() const override { return url_; }
    void setColour(Bgr colour) override;
    void pause() override;
    void resume() override;
    void dropClients() override;
    void acceptClients() override;
    int clientCount() const override;

private:
    QThread thread_;
    FfmpegStreamWorker* worker_ = nullptr;
    QString url_;
    quint16 clientPort_ = 0;
};

}  // namespace zentrik::testing
