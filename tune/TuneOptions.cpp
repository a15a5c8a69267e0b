#include "tune/TuneOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"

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
    "With --chart it draws the chart into a picture and ends, without a display.\n"
    "Exit status: 0 when done, 1 when the recording cannot be read or the chart not\n"
    "written, 2 for bad options.";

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

    if (auto answered =
            ParsedTuneOptions::answeredAlike(parser, WithoutQtOptions(arguments), kProgram, 1)) {
        return *answered;
    }
    ParsedTuneOptions parsed;
    const QStringList positional = parser.positionalArguments();
    TuneOptions& options = parsed.options;
    if (!positional.isEmpty()) {
        options.folder = positional.first().toStdString();
    }
    if (parser.isSet(chart)) {
        if (options.folder.empty()) {
            return Error("--chart needs the recording's folder, DIR");
        }
        const QString file = parser.value(chart);
        if (!file.endsWith(".png", Qt::CaseInsensitive) &&
            !file.endsWith(".svg", Qt::CaseInsensitive)) {
            return Error("--chart writes a .png or a .svg picture, not '" + file + "'");
        }
        options.chart = file.toStdString();
    }
    const QStringList dimensions = parser.value(size).split('x');
    const auto width =
        dimensions.size() == 2 ? WholeNumberOption(dimensions[0], 200, 10000) : std::nullopt;
    const auto height =
        dimensions.size() == 2 ? WholeNumberOption(dimensions[1], 150, 10000) : std::nullopt;
    if (!width || !height) {
        return Error("--chart-size takes WIDTHxHEIGHT, from 200x150 to 10000x10000, not '" +
                     parser.value(size) + "'");
    }
    options.chartWidth = int(*width);
    options.chartHeight = int(*height);
    if (parser.isSet(target)) {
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
        options.tolerance = std::int32_t(*value);
    }
    if (parser.isSet(frames)) {
        const QStringList ends = parser.value(frames).split('-');
        const auto first =
            ends.size() == 2 ? WholeNumberOption(ends[0], 1, kMostFrames) : std::nullopt;
        const auto last =
            ends.size() == 2 ? WholeNumberOption(ends[1], 1, kMostFrames) : std::nullopt;
        if (!first || !last || *last < *first) {
            return Error(
                "--frames takes FIRST-LAST, two frame numbers from 1 with FIRST no "
                "later than LAST, not '" +
                parser.value(frames) + "'");
        }
        options.frames = FrameRange{std::size_t(*first), std::size_t(*last)};
    }
    return parsed;
}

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
