#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QThread>

#include "tests/platform/camera/TestPictures.h"
#include "tests/platform/camera/TestStream.h"

namespace zentrik::testing {

class MjpegStreamWorker;

// An MJPEG stream over HTTP on 127.0.0.1, served the way IP cameras serve
// it: one multipart/x-mixed-replace response, a JPEG of one colour per part,
// sent to every connected client at a steady rate. It runs on a thread of
// its own, so a caller may block its own thread in a grab while frames keep
// coming.
class MjpegServer final : public TestStream {
public:
    struct Options {
        int width = 160;
        int height = 120;
        int intervalMs = 40;
        Bgr colour{0, 0, 255};
        // When set, every part is this JPEG instead of one of `colour`.
        std::vector<std::uint8_t> jpeg;
        // After this many parts nothing more is sent, the connections kept
        // open: a camera that gave a few frames and then stalled. 0: no end.
        std::int64_t lastPart = 0;
        // How the server answers, where not as an IP camera's stream does.
        enum class Answer {
            Stream,          // the multipart stream
            OneBody,         // `body` as `contentType`, then the end: a camera's snapshot URL
            EndlessHeaders,  // `headerLine` again and again, the header block never ending
            GzipBomb,        // a gzip body of some kilobytes that inflates to 64 MiB of zeros
        } answer = Answer::Stream;
        QByteArray headerLine = "X-Padding: 0123456789abcdef0123456789abcdef";
        std::vector<std::uint8_t> body;
        QByteArray contentType = "image/jpeg";
        // When set, what each part's Content-Length claims, whatever its size.
        QByteArray claimedLength;
    };

    // A stream of one colour.
    static Options ofColour(Bgr colour, int width = 160, int height = 120, int intervalMs = 40)
    {
        Options options;
        options.width = width;
        options.height = height;
        options.intervalMs = intervalMs;
        options.colour = colour;
        return options;
    }

    explicit MjpegServer(Options options);
    MjpegServer() : MjpegServer(Options{}) {}
    ~MjpegServer() override;

    QString url() const override { return url_; }

    void setColour(Bgr colour) override;
    void pause() override;
    void resume() override;
    void dropClients() override;
    void acceptClients() override;

    int clientCount() const override;
    std::int64_t partsSent() const;

private:
    QThread thread_;
    MjpegStreamWorker* worker_ = nullptr;
    QString url_;
};

}  // namespace zentrik::testing
