/*
 * Turns the command line of zentrik-tune into a TuneOptions, or into the answer or error that ends
 * the program. The shared parsing step comes first, then each option is checked in turn, and the
 * first bad one returns an error that quotes the text given. Options not given stay unset, apart
 * from the chart's size, which has a default. WithOptions() later lays the colour and tolerance
 * given over the settings a run would start from.
 */
#include "tune/TuneOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"
#include "recording/RecordingManual.h"

namespace zentrik::tune {

namespace {

constexpr char kDescription[] =
    "Tunes the target colour and the tolerance on a run recorded with zentrik or\n"
    "zentrik-track --record DIR. Shows each cycle's frame with its matched pixels and\n"
    "the counts of the 17 bands, and a chart of the whole run: the direction, the\n"
    "matches and the target colour of every cycle. Each change of the colour or the\n"
    "tolerance re-runs the whole recording from its first frame, the target following\n"
    "the matches as in a run, and redraws both. The settings can be saved as a\n"
    "run.json for zentrik --settings and zentrik-track --settings. A click on the\n"
    "chart, or the arrow keys on it, shows that cycle's frame.\n"
    "\n"
    "The frames are held in memory, about 59 KB each. Before reading them the tuner\n"
    "checks what they need against the memory available, and against its control\n"
    "group's memory.max: when they do not all fit it opens the first frames that do,\n"
    "and says which; --frames opens another part.\n"
    "\n"
    "With --chart it draws the chart into a picture and ends, without a display.";

constexpr char kExitStatus[] =
    "  0   the window was closed, the chart written, or the folder's choice or the\n"
    "      reading cancelled\n"
    "  1   no display (without --chart), a recording that cannot be read (no\n"
    "      cycles.jsonl, a frame it lists missing, a frame that is not a\n"
    "      file), or a chart that cannot be written\n"
    "  2   bad options, or a cycles.jsonl that cannot be used (not a regular\n"
    "      file, too large)";

constexpr char kFiles[] =
    "  /proc/meminfo     MemAvailable: the memory the frames may take\n"
    "  /sys/fs/cgroup/.../memory.max, memory.high\n"
    "                    the limits of the tuner's control group and of those above\n"
    "                    it (cgroup v2), where less";

constexpr char kSeeAlso[] = "zentrik(1), zentrik-track(1), zentrik-sim(1)";

const ManualSection kManual[] = {
    {manual::kRecordingHeading, manual::kRecordingText, false},
    {"Exit status", kExitStatus},
    {"Files", kFiles, false},
    {"See also", kSeeAlso, false},
};

constexpr char kProgram[] = "zentrik-tune";

// Frame numbers have six digits or more; a billion frames is 9 years at 30 fps.
constexpr long long kMostFrames = 1'000'000'000;

ParsedTuneOptions Error(const QString& message)
{
    return ParsedTuneOptions::error(message, kProgram);
}

}  // namespace

ParsedTuneOptions ParseTuneOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption chart(
        "chart", "Draw the chart of the run into FILE, a .png or .svg picture, and end.", "FILE");
    const QCommandLineOption size("chart-size", "The chart's size in pixels (default 1200x500).",
                                  "WxH", "1200x500");
    const QCommandLineOption target(
        "target",
        "The target colour to start from, each channel 0 to 255 (default: the "
        "recording's).",
        "R,G,B");
    const QCommandLineOption tolerance(
        "tolerance", "The tolerance to start from, 0 to 255 (default: the recording's).", "N");
    const QCommandLineOption frames(
        "frames",
        "Open only frames FIRST to LAST of the recording, counted from 1 (a LAST past the "
        "end reads to the end).",
        "FIRST-LAST");
    parser.addOptions({chart, size, target, tolerance, frames});
    parser.addPositionalArgument(
        "DIR", "The recording's folder (asked for when not given, unless --chart).", "[DIR]");

    // When this step has an answer of its own, it is returned as it is and none of the checks
    // below run.
    if (auto answered = ParsedTuneOptions::answeredAlike(parser, WithoutQtOptions(arguments),
                                                         kProgram, kManual, 1)) {
        return *answered;
    }
    ParsedTuneOptions parsed;
    const QStringList positional = parser.positionalArguments();
    TuneOptions& options = parsed.options;
    if (!positional.isEmpty()) {
        options.folder = positional.first().toStdString();
    }
    if (parser.isSet(chart)) {
        // Without a window there is no one to ask for the folder, so here it must be given.
        if (options.folder.empty()) {
            return Error("--chart needs the recording's folder, DIR");
        }
        const QString file = parser.value(chart);
        // WriteChart() accepts the same two endings. Testing them here reports a wrong one as a
        // bad option, before a chart is drawn.
        if (!file.endsWith(".png", Qt::CaseInsensitive) &&
            !file.endsWith(".svg", Qt::CaseInsensitive)) {
            return Error("--chart writes a .png or a .svg picture, not '" + file + "'");
        }
        options.chart = file.toStdString();
    }
    // Read even without --chart, as the default "1200x500" takes the same path. It splits into
    // 1200 and 500; "1200" gives one part and "1x2x3" three, and both are refused, as is a capital
    // X.
    const QStringList dimensions = parser.value(size).split('x');
    const auto width =
        dimensions.size() == 2 ? WholeNumberOption(dimensions[0], 200, 10000) : std::nullopt;
    const auto height =
        dimensions.size() == 2 ? WholeNumberOption(dimensions[1], 150, 10000) : std::nullopt;
    if (!width || !height) {
        return Error("--chart-size takes WIDTHxHEIGHT, from 200x150 to 10000x10000, not '" +
                     parser.value(size) + "'");
    }
    // The ranges checked above keep both values well within an int.
    options.chartWidth = int(*width);
    options.chartHeight = int(*height);
    if (parser.isSet(target)) {
        // An unreadable colour leaves the option empty, so the test below tells it from one that
        // was never given.
        options.target = ColourOption(parser.value(target));
        if (!options.target) {
            return Error("--target takes R,G,B, three whole numbers from 0 to 255, not '" +
                         parser.value(target) + "'");
        }
    }
    if (parser.isSet(tolerance)) {
        const auto value = WholeNumberOption(parser.value(tolerance), 0, 255);
        if (!value) {
            return Error("--tolerance takes a whole number from 0 to 255, not '" +
                         parser.value(tolerance) + "'");
        }
        // The value is at most 255 by now, so the narrowing loses nothing.
        options.tolerance = std::int32_t(*value);
    }
    if (parser.isSet(frames)) {
        // "1001-2000" gives two ends. "5" gives one part and "-5-9" three, the first of them
        // empty, so neither is taken as a range.
        const QStringList ends = parser.value(frames).split('-');
        const auto first =
            ends.size() == 2 ? WholeNumberOption(ends[0], 1, kMostFrames) : std::nullopt;
        const auto last =
            ends.size() == 2 ? WholeNumberOption(ends[1], 1, kMostFrames) : std::nullopt;
        // The order matters: the ends are compared only once both are known to hold a value. FIRST
        // equal to LAST is allowed and opens one frame. Whether the range lies within the
        // recording cannot be told here, as the folder has not been read.
        if (!first || !last || *last < *first) {
            return Error(
                "--frames takes FIRST-LAST, two frame numbers from 1 with FIRST no "
                "later than LAST, not '" +
                parser.value(frames) + "'");
        }
        // Both ends are at most kMostFrames, a billion, which also fits the 32-bit int that the
        // chart and the timeline use for frame numbers.
        options.frames = FrameRange{std::size_t(*first), std::size_t(*last)};
    }
    return parsed;
}

// Each option replaces its own part alone: with --tolerance 12 and no --target, the colour of
// `start` is kept. The test is whether a value was given, not what it is, so --tolerance 0 or
// --target 0,0,0 takes effect.
modImageProcess::ScanTarget WithOptions(modImageProcess::ScanTarget start,
                                        const TuneOptions& options)
{
    if (options.target) {
        start.red = (*options.target)[0];
        start.green = (*options.target)[1];
        start.blue = (*options.target)[2];
    }
    if (options.tolerance) {
        start.tolerance = *options.tolerance;
    }
    return start;
}

}  // namespace zentrik::tune
