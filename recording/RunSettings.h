#pragma once

#include <array>
#include <cstdint>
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
// when it cannot be read or is not such an object.
std::optional<RunSettings> ReadRunSettings(const std::string& path, std::string& error);

// What a replay takes from --settings FILE.
struct ReplaySettings {
    // The target and tolerance of the first cycle; none when the file has
    // none (a window's fields that held no number).
    std::optional<modImageProcess::ScanTarget> start;
    // From a recording's cycles.jsonl: the target and tolerance each cycle
    // with a frame read, in the frames' order, so that each replayed frame
    // is scanned as it was; empty for a run.json, whose replay adapts.
    std::vector<modImageProcess::ScanTarget> perFrame;
};

// Reads a run.json or a cycles.jsonl, told apart by their content; nullopt,
// with `error` naming the file, the line and the fault, when it is neither.
std::optional<ReplaySettings> ReadReplaySettings(const std::string& path, std::string& error);

}  // namespace zentrik::recording
