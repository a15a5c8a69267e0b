#pragma once

// The peer of the loop's benchmarks: the least a client could do per cycle,
// in this process. cv::VideoCapture::read of the same stream, and for a
// full cycle the same turn command on a plain socket and a blocking read of
// the reply: no capture thread, no BMP picture, no scan.

#include <memory>
#include <string>

namespace zentrik::bench {

class RawClient {
public:
    // Opens the stream with OpenCV's FFmpeg back end; throws when it cannot.
    explicit RawClient(const std::string& streamUrl);
    ~RawClient();

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Reads the next frame, decoded; throws when the stream ends.
    void readFrame();
    // Reads the next frame and returns the number its bottom row carries
    // (see LoopRig).
    int readFrameId();

    void connectController(int port);
    // Sends "*ROBOT*TL1" and blocks until a reply line has come.
    void turnAndWaitForReply();

private:
    struct Capture;
    std::unique_ptr<Capture> capture_;
    int controller_ = -1;
};

}  // namespace zentrik::bench
