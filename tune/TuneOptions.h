#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "tracking/modImageProcess.h"

namespace zentrik::tune {

// zentrik-tune's command line, read before the window system is touched.
struct TuneOptions {
    std::string folder;  // empty: ask for one
    // Write the chart there (.png or .svg) and end, without a window.
    std::optional<std::string> chart;
    int chartWidth = 1200;
    int chartHeight = 500;
    // The settings to start from, instead of the recording's own.
    std::optional<std::array<std::int32_t, 3>> target;
    std::optional<std::int32_t> tolerance;
};

struct ParsedTuneOptions {
    enum class Outcome {
        Run,
        PrintAndExit,  // --help or --version: `text` goes to stdout, exit 0
        Error,         // `text` goes to stderr after "zentrik-tune: ", exit 2
    };
    Outcome outcome = Outcome::Run;
    TuneOptions options;
    std::string text;
};

// `arguments` as main() has them, the program first; Qt's own options are
// left for QApplication.
ParsedTuneOptions ParseTuneOptions(const QStringList& arguments);

// `start` with what the command line gives in place of its values.
modImageProcess::ScanTarget WithOptions(modImageProcess::ScanTarget start,
                                        const TuneOptions& options);

}  // namespace zentrik::tune
