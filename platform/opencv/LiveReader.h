#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace zentrik::opencv {

// A live source, a camera or a stream, read frame by frame. It belongs to
// the capture thread: nothing here may be called from two threads at once.
class LiveReader {
public:
    virtual ~LiveReader() = default;

    // Waits for the next frame and hands it over in `frame`, a Mat of its
    // own each time (the previous one may still be in use on another
    // thread). On a loss returns false with `why` saying what happened, e.g.
    // "the stream ended" or "no data for 2 s"; the reader is then spent, and
    // the source has to be opened again.
    virtual bool read(cv::Mat& frame, std::string& why) = 0;

    // Sets an OpenCV capture property (cv::CAP_PROP_*); false when the
    // source refused it or has no such thing.
    virtual bool set(int property, double value) = 0;
};

}  // namespace zentrik::opencv
