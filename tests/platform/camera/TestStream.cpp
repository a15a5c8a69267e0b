/*
 * Supplies data-driven tests with the kinds of live stream and starts the server behind each. A
 * row's kind goes from AddStreamKindRows through the test to StartStream, which hands back either
 * server as a TestStream the caller owns.
 */
#include "tests/platform/camera/TestStream.h"

#include <QTest>

#include "tests/platform/camera/FfmpegStream.h"
#include "tests/platform/camera/MjpegServer.h"

namespace zentrik::testing {

void AddStreamKindRows()
{
    QTest::addColumn<StreamKind>("kind");
    QTest::newRow("MJPEG over HTTP") << StreamKind::Mjpeg;
    QTest::newRow("H.264 over HTTP") << StreamKind::H264OverHttp;
    QTest::newRow("H.264 over RTSP") << StreamKind::H264OverRtsp;
}

std::unique_ptr<TestStream> StartStream(StreamKind kind, Bgr colour, int width, int height,
                                        int intervalMs)
{
    if (kind == StreamKind::Mjpeg) {
        return std::make_unique<MjpegServer>(
            MjpegServer::ofColour(colour, width, height, intervalMs));
    }
    FfmpegStream::Options options;
    options.codec = FfmpegStream::Codec::H264;
    // Mjpeg has returned above, so Http here stands for H264OverHttp; a kind added to the enum
    // would land here too.
    options.transport = kind == StreamKind::H264OverRtsp ? FfmpegStream::Transport::Rtsp
                                                         : FfmpegStream::Transport::Http;
    options.width = width;
    options.height = height;
    options.intervalMs = intervalMs;
    options.colour = colour;
    return std::make_unique<FfmpegStream>(std::move(options));
}

}  // namespace zentrik::testing
