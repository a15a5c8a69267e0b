#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/RunSettings.h"
#include "tracking/modImageProcess.h"

namespace zentrik::tune {

// The pictures of a recording, each a FrameBuffer as the grab filled it.
using Pictures = std::vector<std::vector<std::uint8_t>>;

// A recording as the tuner works on it: its frames in memory, read once.
struct RecordedRun {
    std::string folder;
    std::shared_ptr<const Pictures> pictures;
    // What the first recorded cycle with a frame scanned with.
    modImageProcess::ScanTarget start;
    // run.json, when it could be read.
    std::optional<recording::RunSettings> settings;
    // Why run.json could not be read, when it could not; empty otherwise.
    std::string note;
    // Which frame that cycles.jsonl lists is missing, when one is: the
    // pictures then end before it, and the run is not whole. Empty otherwise.
    std::string gap;
};

// Told after each frame read how many have been and how many there are;
// false stops the reading.
using LoadProgress = std::function<bool(std::size_t read, std::size_t frames)>;

// Reads the recording in `folder` (FOLDER/%06d.png, cycles.jsonl, run.json)
// through the same camera control and grab as a replay by zentrik-track, so
// that each picture is the one its cycle saw. Nullopt, with `error` naming
// the folder or the file and the cause, when cycles.jsonl cannot be read
// (it must be a regular file, its lines whole and within bounds), there are
// no frames to read or one cannot be read; or empty when `progress`
// stopped it. A frame that cycles.jsonl lists but the folder lacks ends the
// pictures, named in `gap`.
std::optional<RecordedRun> LoadRecordedRun(const std::string& folder, std::string& error,
                                           const LoadProgress& progress = {});

}  // namespace zentrik::tune
