#pragma once

#include <memory>

#include <QMetaType>
#include <QString>

#include "tests/platform/camera/TestPictures.h"

namespace zentrik::testing {

// A live stream on loopback that a test steers the way a camera misbehaves.
// Every call returns once it is in effect: every frame sent afterwards
// follows it (frames already on their way may still arrive).
class TestStream {
public:
    virtual ~TestStream() = default;

    virtual QString url() const = 0;
    virtual void setColour(Bgr colour) = 0;
    // Stops sending while keeping the connections open: a stalled camera.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Closes every connection and refuses new ones until acceptClients().
    virtual void dropClients() = 0;
    virtual void acceptClients() = 0;
    // Connections open to the stream's server.
    virtual int clientCount() const = 0;
};

// The kinds of stream cameras send, each served the way cameras serve it.
enum class StreamKind {
    Mjpeg,         // MJPEG over HTTP, served by the test itself (MjpegServer)
    H264OverHttp,  // H.264 in MPEG-TS over HTTP, Debian's ffmpeg with -listen 1
    H264OverRtsp,  // H.264 over RTSP, RTP on UDP (ffmpeg into an RTSP::Server relay)
};

// The column "kind" of a test's table, a row for each kind.
void AddStreamKindRows();

// Frames of one colour, `width` x `height`, every `intervalMs`. Throws
// std::runtime_error when the stream cannot be started (ffmpeg missing, say).
std::unique_ptr<TestStream> StartStream(StreamKind kind, Bgr colour, int width = 160,
                                        int height = 120, int intervalMs = 40);

}  // namespace zentrik::testing

Q_DECLARE_METATYPE(zentrik::testing::StreamKind)
