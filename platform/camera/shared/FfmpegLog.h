#pragma once

#include <cstddef>
#include <string>

namespace zentrik::opencv {

// Sends FFmpeg's log to stderr, each line prefixed with the program's name
// ("zentrik: [h264 @ 0x...] ..."). Only fatal messages show, since the
// camera control reports a failed open or a lost stream itself, in its own
// words, unless the user asks for more with OPENCV_FFMPEG_LOGLEVEL (an
// FFmpeg level number, e.g. 24 for warnings; the variable OpenCV reads for
// its own FFmpeg reader) or OPENCV_FFMPEG_DEBUG. The log is the process's:
// OpenCV's FFmpeg reader replaces the callback whenever it opens a file and
// one of these variables is set, so call this before each open of a stream;
// it is cheap.
void RouteFfmpegLog();

// While one lives, FFmpeg's messages do not show, from any thread: for a
// read whose failure the caller reports itself, once, in words that take in
// FFmpeg's, rather than FFmpeg's line for every frame of a damaged video.
class FfmpegLogHold {
public:
    FfmpegLogHold();
    ~FfmpegLogHold();
    FfmpegLogHold(const FfmpegLogHold&) = delete;
    FfmpegLogHold& operator=(const FfmpegLogHold&) = delete;

    // The first error FFmpeg logged since the first hold began; empty when none.
    std::string firstError() const;
};

// While one lives, the header lines of HTTP answers FFmpeg reads on the
// constructing thread are counted, whatever shows of its log: FFmpeg reads
// an answer's header block without bound, and reports each line only to
// its log. Not nested.
class HttpHeaderCount {
public:
    HttpHeaderCount();
    ~HttpHeaderCount();
    HttpHeaderCount(const HttpHeaderCount&) = delete;
    HttpHeaderCount& operator=(const HttpHeaderCount&) = delete;

    // The header lines' bytes so far, their line ends included.
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// The last error FFmpeg logged on this thread since the last call, shown or
// not, without its line end; empty when there was none. For messages that
// need FFmpeg's reason, which its error codes do not carry (a host name that
// does not resolve, a picture size it refused).
std::string TakeLastFfmpegError();

}  // namespace zentrik::opencv
