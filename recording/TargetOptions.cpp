#include "recording/TargetOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"

namespace zentrik::recording {

TargetOptions MakeTargetOptions(const QString& settingsHelp)
{
    return {
        QCommandLineOption(
            "target", "The target colour to start from, each channel 0 to 255 (default 0,0,0).",
            "R,G,B", "0,0,0"),
        QCommandLineOption("tolerance",
                           "How far each channel may lie from the target, 0 to 255 (default 15).",
                           "N", "15"),
        QCommandLineOption("settings", settingsHelp, "FILE"),
    };
}

std::optional<StartTarget> ReadStartTarget(const QCommandLineParser& parser,
                                           const TargetOptions& options,
                                           const ValueRange& recordedRange, QString& error)
{
    StartTarget start;
    start.targetGiven = parser.isSet(options.target);
    start.toleranceGiven = parser.isSet(options.tolerance);
    if (parser.isSet(options.settings)) {
        std::string problem;
        const auto recorded = ReadReplaySettings(parser.value(options.settings).toStdString(),
                                                 problem, recordedRange);
        if (!recorded) {
            error = "--settings: " + QString::fromStdString(problem);
            return std::nullopt;
        }
        if (!recorded->start && !(start.targetGiven && start.toleranceGiven)) {
            error = "--settings: " + parser.value(options.settings) +
                    " holds no target (the window's fields held no number); give --target and "
                    "--tolerance";
            return std::nullopt;
        }
        if (const auto& recordedStart = recorded->start) {
            start.target = {std::to_string(recordedStart->red),
                            std::to_string(recordedStart->green),
                            std::to_string(recordedStart->blue)};
            start.tolerance = std::to_string(recordedStart->tolerance);
        }
        start.perFrame = recorded->perFrame;
        start.frames = recorded->frames;
    }
    // A target outside 0-255 or a negative tolerance can never match, and
    // every cycle would turn; the fields themselves take whatever is typed.
    if (!parser.isSet(options.settings) || start.targetGiven) {
        const auto colour = ColourOption(parser.value(options.target));
        if (!colour) {
            error = "--target takes R,G,B, three whole numbers from 0 to 255, not '" +
                    parser.value(options.target) + "'";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            start.target[i] = std::to_string((*colour)[i]);
        }
    }
    if (!parser.isSet(options.settings) || start.toleranceGiven) {
        const auto tolerance = WholeNumberOption(parser.value(options.tolerance),
                                                 kChannelValues.lowest, kChannelValues.highest);
        if (!tolerance) {
            error = "--tolerance takes a whole number from 0 to 255, not '" +
                    parser.value(options.tolerance) + "'";
            return std::nullopt;
        }
        start.tolerance = std::to_string(*tolerance);
    }
    return start;
}

}  // namespace zentrik::recording
