#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// A live source, a camera or a stream, read frame by frame. It belongs to
// the capture thread, which may lend it to the grabs: it is used by one
// thread at a time, but not always the same one.
class LiveReader {
public:
    virtual ~LiveReader() = default;

    // Waits for the next frame and hands it over in `frame`, a Mat of its
    // own each time (the previous one may still be in use on another
    // thread). A frame that came damaged returns true with `frame` empty and
    // `why` saying what was wrong: the grab that takes it fails, and the
    // reader goes on. On a loss returns false with `why` saying what
    // happened, e.g. "the stream ended" or "no data for 2 s"; the reader is
    // then spent, and the source has to be opened again.
    virtual bool read(cv::Mat& frame, std::string& why) = 0;

    // When the frame the last read() gave was taken, where the source says
    // (a V4L2 buffer's timestamp); empty where it does not.
    virtual std::optional<std::chrono::steady_clock::time_point> captureTime() { return {}; }
};

}  // namespace zentrik::opencv
