#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/QtCommandLine.h"
#include "recording/RunSettings.h"
#include "recording/TargetOptions.h"
#include "serve/ServeAddress.h"
#include "tracking/modImageProcess.h"

namespace zentrik::headless {

// From --settings with a recording's cycles.jsonl: the target and tolerance
// each recorded frame was scanned with, for the replayed cycle of the same
// frame, so that the operator's picks and edits between cycles replay too.
// What the command line gives is not fed: it wins.
struct RecordedTargets {
    std::vector<modImageProcess::ScanTarget> perFrame;
    bool feedTarget = true;
    bool feedTolerance = true;
    recording::FrameList frames;
};

struct TrackOptions {
    std::string camera;        // empty: the first V4L2 camera
    bool listCameras = false;  // list the cameras and exit
    std::string host = "localhost";
    std::int32_t port = 3900;
    // As the window's fields hold them.
    std::array<std::string, 3> target = recording::StartTarget{}.target;
    std::string tolerance = recording::StartTarget{}.tolerance;
    std::int16_t exposure = 128;
    std::int16_t gain = 128;
    int intervalMs = 800;
    std::optional<long long> cycles;    // until stopped when empty
    std::optional<std::string> record;  // the folder to record the run into
    bool noController = false;          // no link: commands are printed, not sent
    RecordedTargets recordedTargets;
    std::optional<serve::ServeAddress> serve;  // --serve: the web view's address
    std::string serveToken;                    // --serve-token; empty: made at start
};

using ParsedTrackOptions = ParsedCommandLine<TrackOptions>;

ParsedTrackOptions ParseTrackOptions(const QStringList& arguments);

}  // namespace zentrik::headless
