#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/LiveReader.h"
#include "platform/camera/stream/StreamTimeouts.h"

namespace zentrik::opencv {

// A network stream (http, https, rtsp) read through FFmpeg's own libraries,
// set up for the least delay: no frame threads in the decoder (each holds a
// frame back; slice threads are used), the decoder's low-delay mode, and no
// packets kept back by the demuxer. Frames come out as 8-bit BGR at the
// stream's own size, but for MJPEG's, which libjpeg decodes straight at the
// smallest of a half, a quarter and an eighth of their size that is still
// at least `least` (ScaledJpeg; 640 x 480 as 160 x 120). RTSP's video comes over TCP unless
// FFmpeg's options for the stream are given in OPENCV_FFMPEG_CAPTURE_OPTIONS, as for OpenCV
// ("key;value|key;value", e.g. "rtsp_transport;udp"), which then replace it.
class StreamReader final : public LiveReader {
public:
    // Opens the stream, or returns null with `failure` set to one line naming
    // the source, the cause and what to do. Every wait, while opening and in
    // each later read, ends within its timeout or as soon as `stop` is
    // requested.
    static std::unique_ptr<StreamReader> open(const CameraSource& source,
                                              const StreamTimeouts& timeouts, cv::Size least,
                                              std::stop_token stop, std::string& failure);
    ~StreamReader() override;

    bool read(cv::Mat& frame, std::string& why) override;

    struct State;  // FFmpeg's contexts, kept out of this header

private:
    explicit StreamReader(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace zentrik::opencv
