#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrik::headless {

struct TrackOptions {
    std::string camera;  // empty: the first V4L2 camera
    std::string host = "localhost";
    std::int32_t port = 3900;
    std::array<std::string, 3> target{"0", "0", "0"};  // as the window's fields hold it
    std::string tolerance = "15";
    std::int16_t exposure = 128;
    std::int16_t gain = 128;
    int intervalMs = 800;
    std::optional<long long> cycles;  // until stopped when empty
};

struct ParsedTrackOptions {
    enum class Outcome { Run, PrintAndExit, Error } outcome = Outcome::Run;
    TrackOptions options;
    std::string text;  // the help or version text, or the error
};

ParsedTrackOptions ParseTrackOptions(const QStringList& arguments);

}  // namespace zentrik::headless
