#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tracking/modImageProcess.h"

// A recording's run.json, and what a replay takes from a recording's files.
namespace zentrik::recording {

// How a run was set up: its run.json.
struct RunSettings {
    std::string program;  // "zentrik-track" or "zentrik"
    std::string version;
    std::string started;  // local time, ISO 8601 with the UTC offset
    // The camera source as messages name it, a password in a URL as ***.
    std::string source;
    // The target and tolerance the run started from; none when the window's
    // fields held something other than numbers.
    std::optional<modImageProcess::ScanTarget> target;
    std::int32_t exposure = 128;
    std::int32_t gain = 128;
    int intervalMs = 800;
    // The window's fields as typed: RED, GREEN, BLUE, BUF.
    std::optional<std::array<std::string, 4>> fieldTexts;
};

// run.json's text: one object, with the keys program, version, started,
// source, target ([r, g, b] or null), tolerance (or null), exposure, gain,
// interval_ms, and fields ({"RED": ..., "BUF": ...}) for the window.
std::string RunSettingsJson(const RunSettings& settings);

// Now, for RunSettings::started.
std::string LocalTimeNow();

// run.json read back; nullopt, with `error` naming the file and the fault,
// when it is not a regular file, cannot be read, holds more than 1 MiB or
// is not such an object, or when a number in it is not one the command line
// would take (naming the key): the target's channels and the tolerance 0 to
// 255, exposure and gain -32768 to 32767, interval_ms 0 to 86400000.
std::optional<RunSettings> ReadRunSettings(const std::string& path, std::string& error);

// The frames a recording holds, as its cycles.jsonl lists them: a replay
// that ends sooner has lost frames.
struct FrameList {
    std::string listedIn;  // the cycles.jsonl; empty when there is none
    std::size_t count = 0;
};

// What a replay takes from --settings FILE.
struct ReplaySettings {
    // The target and tolerance of the first cycle; none when the file has
    // none (a window's fields that held no number).
    std::optional<modImageProcess::ScanTarget> start;
    // From a recording's cycles.jsonl: the target and tolerance each cycle
    // with a frame read, in the frames' order, so that each replayed frame
    // is scanned as it was; empty for a run.json, whose replay adapts.
    std::vector<modImageProcess::ScanTarget> perFrame;
    // From FILE itself, or from the cycles.jsonl beside a run.json.
    FrameList frames;
};

// The whole numbers a recorded value may be.
struct ValueRange {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    bool operator==(const ValueRange&) const = default;
};
// What a window's field holds, any 32-bit number, which a recording of the
// window keeps as it was; and what the command line takes for a colour's
// channel or the tolerance.
inline constexpr ValueRange kFieldValues{std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()};
inline constexpr ValueRange kChannelValues{0, 255};
// The camera's exposure and gain, and the milliseconds between two cycles,
// as zentrik-track's options take them.
inline constexpr ValueRange kCameraSettingValues{-32768, 32767};
inline constexpr ValueRange kIntervalValues{0, 86'400'000};

// Reads a run.json or a cycles.jsonl, told apart by their content, a line at
// a time (at most 16 MiB each); nullopt, with `error` naming the file, the
// line, the key and the fault, when it is neither, is not a regular file, or
// a cycle's read_target or read_tolerance is not within `recordedRange`.
// For a run.json, the cycles.jsonl beside it, when there is one, must list
// the recording's frames.
std::optional<ReplaySettings> ReadReplaySettings(const std::string& path, std::string& error,
                                                 const ValueRange& recordedRange = kFieldValues);

// Says that frame `number` of those `frames` lists is missing, with the
// camera's `cause`.
std::string MissingFrameText(const FrameList& frames, std::size_t number, const std::string& cause);

}  // namespace zentrik::recording
