#pragma once

// The peer of the loop's benchmarks: the least a client could do per cycle,
// in this process, reading in its own loop. cv::VideoCapture::read of the
// same stream, and for a full cycle the same decision as zentrik-track's
// (the frame as the scan reads it, the project's own scan with the target
// following the mean, the winning column), the turn it gives on a plain
// socket and a blocking read of the reply: no capture thread, no event
// loop, no report.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracking/PictureSurface.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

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
    // Decides on the frame last read as a cycle of zentrik-track does, sends
    // the turn it gives and blocks until a reply line has come. Throws when
    // the decision keeps the course: the benchmark's frames always ask for
    // a turn.
    void turnOnFrame();

private:
    struct Capture;
    std::unique_ptr<Capture> capture_;
    int controller_ = -1;
    modImageProcess::ScanTarget target_;
    std::vector<std::uint8_t> picture_;  // the frame as the scan reads it
    VoteGrid grid_;
    PictureSurface unseen_{0, 0, {0, 0, 0}};  // as the headless front end's
};

}  // namespace zentrik::bench
