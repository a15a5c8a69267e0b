#pragma once

#include <QCommandLineOption>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "recording/RunSettings.h"
#include "tracking/modImageProcess.h"

class QCommandLineParser;

// --target, --tolerance and --settings: where the target fields start, read
// alike by zentrik and zentrik-track.
namespace zentrik::recording {

struct TargetOptions {
    QCommandLineOption target;
    QCommandLineOption tolerance;
    QCommandLineOption settings;
};

// The three options; `settingsHelp` says what the program does with FILE.
TargetOptions MakeTargetOptions(const QString& settingsHelp);

// What the target fields RED, GREEN, BLUE and BUF start from.
struct StartTarget {
    std::array<std::string, 3> target{"0", "0", "0"};  // the fields' start-up texts
    std::string tolerance = "15";
    // From --settings with a recording's cycles.jsonl: what each recorded
    // frame was scanned with; empty for a run.json or without --settings.
    std::vector<modImageProcess::ScanTarget> perFrame;
    FrameList frames;
    // Whether --target and --tolerance were given: what they give wins
    // over --settings.
    bool targetGiven = false;
    bool toleranceGiven = false;
};

// The start target `parser` (parsed already, with `options` among its own)
// gives; nullopt, with `error` naming the option and what it takes, when
// --target or --tolerance is not a colour or a tolerance, or --settings
// cannot be used. A --settings file's target and tolerance must lie within
// `recordedRange`.
std::optional<StartTarget> ReadStartTarget(const QCommandLineParser& parser,
                                           const TargetOptions& options,
                                           const ValueRange& recordedRange, QString& error);

}  // namespace zentrik::recording
