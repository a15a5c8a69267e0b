#pragma once

// The frames scan_bench times, each a 160 x 120 BMP picture as a grab leaves
// it, and the target every case looks for.

#include <cstdint>
#include <string>
#include <vector>

#include "tracking/Colour.h"
#include "tracking/modImageProcess.h"

namespace zentrik::bench {

// The colour every case looks for. The range sits inside 0..255 on every
// channel, so OpenCV's bounds need no clipping.
inline constexpr Rgb kTarget{200, 40, 40};
inline constexpr int kTolerance = 30;
inline constexpr modImageProcess::ScanTarget kScanTarget{kTarget.red, kTarget.green, kTarget.blue,
                                                         kTolerance};

struct Frame {
    std::string name;
    std::vector<std::uint8_t> bytes;  // BMP file, plus the grab's spare byte
    std::int32_t size = 0;            // what the grab reports: the file's size
    std::int64_t planted = 0;         // pixels made to match
};

// Where the matching pixels lie: nowhere; the 10 % nearest a point right of
// centre, so that the robot is told to turn; the same number scattered at
// random; everywhere.
enum class Layout { None, Blob, Scattered, All };

// The same frame for the same layout and seed, every run. Every matching
// pixel's channels lie anywhere in their range, bounds included; a quarter of
// the others miss by one on a single channel.
Frame MakeFrame(std::string name, Layout layout, std::uint32_t seed);

}  // namespace zentrik::bench
