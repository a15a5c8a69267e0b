#include "tune/TuneOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"
#include "zentrik/BuildInfo.h"

namespace zentrik::tune {

namespace {

constexpr char kDescription[] =
    "Tunes the target colour and the tolerance on a run recorded with zentrik or\n"
    "zentrik-track --record DIR. Shows each cycle's frame with its matched pixels and\n"
    "the counts of the 17 bands, and a chart of the whole run: the direction, the\n"
    "matches and the target colour of every cycle. Each change of the colour or the\n"
    "tolerance re-runs the whole recording from its first frame, the target following\n"
    "the matches as in a run, and redraws both. The settings can be saved as a\n"
    "run.json for zentrik-track --settings.\n"
    "\n"
    "With --chart it draws the chart into a picture and ends, without a display.\n"
    "Exit status: 0 when done, 1 when the recording cannot be read or the chart not\n"
    "written, 2 for bad options.";

ParsedTuneOptions Error(QString message)
{
    if (message.endsWith('.')) {
        message.chop(1);
    }
    ParsedTuneOptions parsed;
    parsed.outcome = ParsedTuneOptions::Outcome::Error;
    parsed.text = message.toStdString() + "; see zentrik-tune --help";
    return parsed;
}

std::optional<int> Bounded(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

ParsedTuneOptions ParseTuneOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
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
    parser.addOptions({chart, size, target, tolerance});
    parser.addPositionalArgument(
        "DIR", "The recording's folder (asked for when not given, unless --chart).", "[DIR]");

    if (!parser.parse(WithoutQtOptions(arguments))) {
        return Error(parser.errorText());
    }
    ParsedTuneOptions parsed;
    if (parser.isSet(help) || parser.isSet("help-all")) {
        parsed.outcome = ParsedTuneOptions::Outcome::PrintAndExit;
        QString text = parser.helpText();
        text.replace("<executable_name>", "zentrik-tune");
        parsed.text = text.toStdString();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = ParsedTuneOptions::Outcome::PrintAndExit;
        parsed.text = std::string("zentrik-tune ") + build::kVersion + "\n";
        return parsed;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        return Error("unexpected argument " + positional[1]);
    }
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
    const auto width = dimensions.size() == 2 ? Bounded(dimensions[0], 200, 10000) : std::nullopt;
    const auto height = dimensions.size() == 2 ? Bounded(dimensions[1], 150, 10000) : std::nullopt;
    if (!width || !height) {
        return Error("--chart-size takes WIDTHxHEIGHT, from 200x150 to 10000x10000, not '" +
                     parser.value(size) + "'");
    }
    options.chartWidth = *width;
    options.chartHeight = *height;
    if (parser.isSet(target)) {
        const QStringList channels = parser.value(target).split(',');
        std::array<std::int32_t, 3> values{};
        for (int i = 0; i < 3; ++i) {
            const auto value = channels.size() == 3 ? Bounded(channels[i], 0, 255) : std::nullopt;
            if (!value) {
                return Error("--target takes R,G,B, three whole numbers from 0 to 255, not '" +
                             parser.value(target) + "'");
            }
            values[std::size_t(i)] = *value;
        }
        options.target = values;
    }
    if (parser.isSet(tolerance)) {
        const auto value = Bounded(parser.value(tolerance), 0, 255);
        if (!value) {
            return Error("--tolerance takes a whole number from 0 to 255, not '" +
                         parser.value(tolerance) + "'");
        }
        options.tolerance = *value;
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
