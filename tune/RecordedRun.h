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
#include "tune/FrameBudget.h"
#include "tune/MemoryHeadroom.h"

namespace zentrik::tune {

// The pictures of a recording, each a FrameBuffer as the grab filled it.
using Pictures = std::vector<std::vector<std::uint8_t>>;

// A recording as the tuner works on it: its frames in memory, read once.
struct RecordedRun {
    std::string folder;
    std::shared_ptr<const Pictures> pictures;
    // The frames held, of how many the recording has.
    FrameRange frames;
    std::size_t recordedFrames = 0;
    // Why fewer frames are held than were asked for (the memory), and how
    // to choose others; empty when all are.
    std::string cut;
    // What the first recorded cycle with a frame scanned with, the recording's
    // run.json, or the window's start-up values, in that order of preference.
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

// Which frames to read: those asked for (all when none), as many of them as
// fit in the memory's headroom (no limit when unknown).
struct FrameChoice {
    std::optional<FrameRange> asked;
    std::optional<MemoryHeadroom> memory;
};

// Reads the recording in `folder` (FOLDER/%06d.png, cycles.jsonl, run.json)
// through the same camera control and grab as a replay by zentrik-track, so
// that each picture is the one its cycle saw. Counts the frames first and
// reads only those chosen that fit. Nullopt, with `error` naming the folder
// or the file and the cause, when cycles.jsonl cannot be read (it must be a
// regular file, its lines whole and within bounds), there are no frames to
// read (none fits, or the range asked for starts past the end) or one cannot
// be read; or empty when `progress` stopped it. A frame that cycles.jsonl
// lists but the folder lacks ends the pictures, named in `gap`.
// `fileRefused`, when given, says whether the failure was cycles.jsonl
// itself (not a regular file, past its bounds, a value out of range): the
// program reports that as a bad argument, as zentrik-track does its
// --settings.
std::optional<RecordedRun> LoadRecordedRun(const std::string& folder, std::string& error,
                                           const LoadProgress& progress = {},
                                           const FrameChoice& choice = {},
                                           bool* fileRefused = nullptr);

// "frames 1001-2000 of 5000" when the run holds part of its recording;
// empty when it holds all.
std::string PartShown(const RecordedRun& run);

}  // namespace zentrik::tune
