#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrik::opencv {

// One way a V4L2 camera can deliver frames: pixel format, size and frame
// interval (numerator / denominator seconds, 1/60 for 60 fps).
struct CaptureMode {
    std::uint32_t pixelFormat = 0;  // V4L2 four-character code
    int width = 0;
    int height = 0;
    std::uint32_t intervalNumerator = 0;
    std::uint32_t intervalDenominator = 0;

    // Whether the driver reports the interval at all.
    bool rateKnown() const { return intervalNumerator != 0 && intervalDenominator != 0; }
    // Frames per second; 0 when the interval is unknown.
    double fps() const;
    // "320x180 BGR24 at 60 fps", "1280x720 MJPEG at 12.5 fps",
    // "640x480 YUYV at an unknown rate".
    std::string describe() const;

    bool operator==(const CaptureMode&) const = default;
};

struct FrameSize {
    int width = 0;
    int height = 0;

    bool operator==(const FrameSize&) const = default;
};

// A stepwise or continuous range of sizes, as VIDIOC_ENUM_FRAMESIZES gives
// it (a continuous one has steps of 1).
struct FrameSizeRange {
    FrameSize minimum;
    FrameSize maximum;
    FrameSize step{1, 1};
};

// The one size taken from a range: `current`, the size the device is in, when
// it lies in the range (a capture card's is its source's timing); else the
// smallest size with the shape of the range's largest that is at least
// `least`. Nothing when no size of the range qualifies.
std::optional<FrameSize> SizeInRange(const FrameSizeRange& range,
                                     const std::optional<FrameSize>& current, FrameSize least);

// "BGR24", "RGB24", "YUYV", "MJPEG", else the code's four characters.
std::string PixelFormatName(std::uint32_t pixelFormat);

// Whether OpenCV's V4L2 reader turns frames of this format into BGR.
bool OpenCvConverts(std::uint32_t pixelFormat);

// Whether frames of this format are kept as the camera sends them, JPEG,
// and decoded only when taken, rather than converted by OpenCV as they come.
bool KeptCompressed(std::uint32_t pixelFormat);

// The mode that serves pictures of `least` width and height best. Among the
// modes with the aspect ratio of the largest one (the sensor's whole field of
// view: many webcams crop for other shapes) and at least that size: the
// highest frame rate, then the smallest area; in that size and rate, the
// format cheapest to turn into BGR (BGR24, RGB24, YUYV, then MJPEG, then any
// other OpenCV converts). A mode of unknown rate comes after every known
// one. Nothing when no mode qualifies.
std::optional<CaptureMode> ChooseCaptureMode(const std::vector<CaptureMode>& offered,
                                             int leastWidth, int leastHeight);

// Every mode that qualifies, best first by the same rule: the candidates to
// fall back on, in order, when a mode delivers nothing.
std::vector<CaptureMode> RankCaptureModes(const std::vector<CaptureMode>& offered, int leastWidth,
                                          int leastHeight);

}  // namespace zentrik::opencv
