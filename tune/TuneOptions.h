#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "platform/qt/QtCommandLine.h"
#include "tracking/modImageProcess.h"
#include "tune/FrameBudget.h"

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
    // The part of the recording to open; all of it, as memory allows, when none.
    std::optional<FrameRange> frames;
};

// --help and --version print their text (exit 0); an error goes to stderr
// after "zentrik-tune: " (exit 2).
using ParsedTuneOptions = ParsedCommandLine<TuneOptions>;

// `arguments` as main() has them, the program first; Qt's own options are
// left for QApplication.
ParsedTuneOptions ParseTuneOptions(const QStringList& arguments);

// `start` with what the command line gives in place of its values.
modImageProcess::ScanTarget WithOptions(modImageProcess::ScanTarget start,
                                        const TuneOptions& options);

}  // namespace zentrik::tune
