/*
 * Turns the argument list into either a filled SimOptions or a text for the caller to print.
 * Options are declared with help texts that take most defaults from a fresh SimOptions, then
 * QCommandLineParser splits the arguments, and requests for help, manual or version are answered
 * before values are looked at. The helpers convert one value each and throw through Reject() when
 * it does not fit, which a single catch turns into the error text. The limits checked here are
 * relied on later by narrowing casts and by the divisions in SceneRenderer, so widening one means
 * checking its users.
 */
#include "tools/zentrik-sim/SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cmath>
#include <stdexcept>

#include "platform/qt/ManualSections.h"
#include "tracking/RobotLinkManual.h"

namespace zentrik::sim {

namespace {

// A bad value, with the message that names the option and what it takes.
struct OptionError : std::runtime_error {
    // runtime_error holds a std::string, so the message travels as UTF-8 and the catch below reads
    // it back with fromStdString().
    explicit OptionError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Throws on every call, so callers need no return value after it and may treat the code below as
// having a valid value.
[[noreturn]] void Reject(const QString& option, const QString& wanted, const QString& value)
{
    // The three-argument arg() fills all places in one pass, so a value that itself contains "%1"
    // is shown as typed and not expanded again.
    throw OptionError(QString("--%1: expected %2, got '%3'").arg(option, wanted, value));
}

// Both bounds are allowed values. Callers narrow the result to quint16, int or uint8_t without
// another check, so `highest` must fit the type they cast to.
long long WholeNumber(const QString& option, const QString& value, long long lowest,
                      long long highest)
{
    bool ok = false;
    const long long number = value.toLongLong(&ok);
    // A failed conversion returns 0, which lies within several of the ranges, so `ok` has to be
    // tested as well as the bounds.
    if (!ok || number < lowest || number > highest) {
        Reject(option, QString("a whole number from %1 to %2").arg(lowest).arg(highest), value);
    }
    return number;
}

double RealNumber(const QString& option, const QString& value, double lowest, double highest)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < lowest || number > highest) {
        Reject(option, QString("a number from %1 to %2").arg(lowest).arg(highest), value);
    }
    return number;
}

// "R,G,B", each from 0 to `highest`; with `allowSingle`, one value for all three.
Rgb ColourOption(const QString& option, const QString& value, int highest, bool allowSingle)
{
    const QStringList parts = value.split(',');
    const QString wanted = allowSingle ? QString("LEVELS or R,G,B, each from 0 to %1").arg(highest)
                                       : QString("R,G,B, each from 0 to %1").arg(highest);
    // "12" becomes 12,12,12. A bad single value is reported by WholeNumber() in its own words, not
    // with `wanted`.
    if (parts.size() == 1 && allowSingle) {
        const auto level = std::uint8_t(WholeNumber(option, value, 0, highest));
        return Rgb{level, level, level};
    }
    // Catches "10,20" as well as a lone value where `allowSingle` is false. "1,2," passes here
    // with an empty third part, which toInt() then refuses.
    if (parts.size() != 3) {
        Reject(option, wanted, value);
    }
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Trimming lets a quoted "10, 20, 30" through. The range test comes before the cast to
        // uint8_t, where 256 would otherwise wrap to 0.
        channels[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || channels[i] < 0 || channels[i] > highest) {
            Reject(option, wanted, value);
        }
    }
    return Rgb{std::uint8_t(channels[0]), std::uint8_t(channels[1]), std::uint8_t(channels[2])};
}

QHostAddress AddressOption(const QString& option, const QString& value)
{
    // setAddress() parses numeric addresses and looks up no names, so this one name is mapped by
    // hand, to IPv4 127.0.0.1.
    if (value == "localhost") {
        return QHostAddress(QHostAddress::LocalHost);
    }
    QHostAddress parsed;
    if (!parsed.setAddress(value)) {
        Reject(option, "a numeric IPv4 or IPv6 address such as 127.0.0.1 or 0.0.0.0", value);
    }
    return parsed;
}

constexpr char kExitStatus[] =
    "  0   SIGINT or SIGTERM ended it\n"
    "  1   a port cannot be opened\n"
    "  2   a bad option";

constexpr char kSeeAlso[] = "zentrik(1), zentrik-track(1), zentrik-tune(1)";

// Goes to both HelpWithManual() and ManualText(), so the two outputs draw on the same sections.
const ManualSection kManual[] = {
    {"Exit status", kExitStatus},
    {"Files", manual::kExampleControllerFile, false},
    {"See also", kSeeAlso, false},
};

}  // namespace

// `outcome` is set here for errors and print requests; otherwise it keeps its initial value. After
// an error `options` may be partly filled, so it must not be used then.
ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // The bar's size and position restate SceneRenderer's arithmetic and must change with it. For
    // a width of 160 and 60 degrees of view, a target 15 degrees left of the heading is centred at
    // 80 - 15 * 160 / 60 = 40.
    parser.setApplicationDescription(
        "A simulated robot for Zentrik: a camera streaming MJPEG over HTTP and a\n"
        "controller taking the turn commands over TCP, in one process.\n"
        "\n"
        "Controller: reads \"*ROBOT*TL1\" (turn left) and \"*ROBOT*TR1\" (turn right)\n"
        "from the byte stream, unframed, and turns the robot by the turn step:\n"
        "left lowers the heading, which moves a target left of centre towards it.\n"
        "Each command gets one reply line such as \"OK TL heading -4.0\", with the\n"
        "heading after the turn. Other bytes are ignored.\n"
        "\n"
        "Camera: http://ADDR:PORT/stream.mjpg (any path but /snapshot.jpg) is a\n"
        "multipart/x-mixed-replace stream of JPEG frames; /snapshot.jpg is the\n"
        "current frame alone. The target, an upright bar 1/8 of the width wide\n"
        "and half the height tall, sits at x = width/2 + (bearing - heading) *\n"
        "width / fov; a target outside the field of view is not seen.\n"
        "\n"
        "At start it prints where it listens on stdout, one line each, e.g.\n"
        "  controller 127.0.0.1:3900\n"
        "\n"
        "  camera http://127.0.0.1:8090/stream.mjpg");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(ManualOption());

    // `parsed.options` starts from the same values, so the defaults shown in the help are those in
    // force when an option is left out.
    const SimOptions defaults;
    const auto withDefault = [](const QString& text, const QString& value) {
        return QString("%1 (default %2)").arg(text, value);
    };
    const auto rgbText = [](Rgb colour) {
        return QString("%1,%2,%3").arg(colour.red).arg(colour.green).arg(colour.blue);
    };
    const QCommandLineOption controllerPort(
        "controller-port",
        withDefault("TCP port of the controller; 0 picks a free one.",
                    QString::number(defaults.controllerPort)),
        "N");
    const QCommandLineOption cameraPort("camera-port",
                                        withDefault("HTTP port of the camera; 0 picks a free one.",
                                                    QString::number(defaults.cameraPort)),
                                        "N");
    // This default is literal text, not read from `defaults`, so a change to the default of
    // `bindAddress` has to be made here too.
    const QCommandLineOption bind(
        "bind",
        withDefault("Address both servers listen on; 0.0.0.0 for every interface.", "127.0.0.1"),
        "ADDR");
    // The robot's heading starts at 0, so the target's relative bearing at the start is also its
    // fixed bearing.
    const QCommandLineOption startBearing(
        "start-bearing",
        withDefault("Where the target starts, relative to the heading; negative is left.",
                    QString::number(defaults.startBearingDeg)),
        "DEG");
    const QCommandLineOption turnStep("turn-step",
                                      withDefault("Degrees each turn command turns the robot.",
                                                  QString::number(defaults.turnStepDeg)),
                                      "DEG");
    const QCommandLineOption fov("fov",
                                 withDefault("The camera's horizontal field of view.",
                                             QString::number(defaults.fieldOfViewDeg)),
                                 "DEG");
    const QCommandLineOption targetColour(
        "target-colour", withDefault("The target's colour.", rgbText(defaults.targetColour)),
        "R,G,B");
    const QCommandLineOption background(
        "background", withDefault("The plain background's colour.", rgbText(defaults.background)),
        "R,G,B");
    const QCommandLineOption drift(
        "drift",
        withDefault("Amplitude of the target colour's slow drift per channel, one value or R,G,B; "
                    "the channels follow sines a third of a period apart.",
                    rgbText(defaults.driftLevels)),
        "LEVELS");
    const QCommandLineOption driftPeriod(
        "drift-period",
        withDefault("Period of the colour drift, in seconds of stream time.",
                    QString::number(defaults.driftPeriodSeconds)),
        "SECONDS");
    const QCommandLineOption noise(
        "noise",
        withDefault("Sensor noise on every pixel and channel, uniform in +/- LEVELS.",
                    QString::number(defaults.noiseLevels)),
        "LEVELS");
    const QCommandLineOption fps(
        "fps", withDefault("Frames per second of the stream.", QString::number(defaults.fps)), "N");
    const QCommandLineOption size(
        "size",
        withDefault("Frame size.", QString("%1x%2").arg(defaults.width).arg(defaults.height)),
        "WxH");
    const QCommandLineOption seed(
        "seed",
        withDefault("Seed of the noise; the same seed gives the same noise frame by frame.",
                    QString::number(defaults.seed)),
        "N");
    const QCommandLineOption replyDelay("reply-delay",
                                        "Wait this long before each reply; replies on one "
                                        "connection go out in order, one after another.",
                                        "MS");
    const QCommandLineOption noReply("no-reply", "Turn, but never reply.");
    const QCommandLineOption splitReply(
        "split-reply", "Send each reply in two pieces with a pause between (see --split-pause).");
    const QCommandLineOption splitPause(
        "split-pause",
        withDefault("The pause between the two pieces of a split reply.",
                    QString::number(defaults.splitPauseMs)),
        "MS");
    const QCommandLineOption closeAfter(
        "close-after",
        "Close each client's connection once its Nth command has been answered (with --no-reply: "
        "right after the Nth command). Commands after the Nth are not carried out.",
        "N");
    const QCommandLineOption verbose(
        "verbose", "Log each command, each ignored byte and each viewer on stderr.");
    // Must come before parse(), which fails on an option it has not been told of.
    parser.addOptions({controllerPort, cameraPort, bind,       startBearing, turnStep,   fov,
                       targetColour,   background, drift,      driftPeriod,  noise,      fps,
                       size,           seed,       replyDelay, noReply,      splitReply, splitPause,
                       closeAfter,     verbose});

    ParsedCommandLine parsed;
    // parse() reports back, where process() would print and exit by itself. An unknown option
    // fails here even when --help is also given.
    if (!parser.parse(arguments)) {
        parsed.outcome = ParsedCommandLine::Outcome::Error;
        QString message = parser.errorText();
        // Drops the full stop so that the hint joins the sentence: "Unknown option 'x'." becomes
        // "Unknown option 'x' (see --help)".
        if (message.endsWith('.')) {
            message.chop(1);
        }
        parsed.text = message + " (see --help)";
        return parsed;
    }
    // addHelpOption() declares both names, and both get the same text. Ranges are checked further
    // down, so "--help --fps 0" still prints the help.
    if (parser.isSet("help") || parser.isSet("help-all")) {
        parsed.outcome = ParsedCommandLine::Outcome::PrintAndExit;
        parsed.text = HelpWithManual(parser.helpText(), kManual);
        return parsed;
    }
    if (parser.isSet("manual")) {
        parsed.outcome = ParsedCommandLine::Outcome::PrintAndExit;
        parsed.text = ManualText(parser.helpText(), kManual);
        return parsed;
    }
    if (parser.isSet("version")) {
        parsed.outcome = ParsedCommandLine::Outcome::PrintAndExit;
        // The version is whatever the application has set by the time of this call.
        parsed.text = QString("zentrik-sim %1\n").arg(QCoreApplication::applicationVersion());
        return parsed;
    }

    // The first bad value ends the checks, in the order below and not that of the command line:
    // "--fps 0 --fov 5" complains about --fov.
    try {
        if (!parser.positionalArguments().isEmpty()) {
            throw OptionError(
                QString("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        }
        SimOptions& o = parsed.options;
        // The options carry their defaults as help text only, so value() is empty for one not
        // given; each must be tested with this before it is converted.
        const auto has = [&](const QCommandLineOption& option) { return parser.isSet(option); };
        // For a repeated option this is the last value given: "--fps 10 --fps 20" yields 20.
        const auto value = [&](const QCommandLineOption& option) { return parser.value(option); };
        const auto name = [](const QCommandLineOption& option) { return option.names().first(); };

        if (has(controllerPort)) {
            o.controllerPort =
                quint16(WholeNumber(name(controllerPort), value(controllerPort), 0, 65535));
        }
        if (has(cameraPort)) {
            o.cameraPort = quint16(WholeNumber(name(cameraPort), value(cameraPort), 0, 65535));
        }
        if (has(bind)) {
            o.bindAddress = AddressOption(name(bind), value(bind));
        }
        if (has(startBearing)) {
            o.startBearingDeg = RealNumber(name(startBearing), value(startBearing), -180.0, 180.0);
        }
        // The lower bound is above zero: 0 would leave the heading unchanged, and a negative step
        // would swap left and right.
        if (has(turnStep)) {
            o.turnStepDeg = RealNumber(name(turnStep), value(turnStep), 0.1, 90.0);
        }
        // pixelsPerDegree() divides by this. At 170, a target at 180 degrees is centred 0.5 + 180
        // / 170 = 1.56 widths from the left edge, so no part of the bar shows.
        if (has(fov)) {
            o.fieldOfViewDeg = RealNumber(name(fov), value(fov), 10.0, 170.0);
        }
        if (has(targetColour)) {
            o.targetColour = ColourOption(name(targetColour), value(targetColour), 255, false);
        }
        if (has(background)) {
            o.background = ColourOption(name(background), value(background), 255, false);
        }
        // "12,0,0" drifts red alone. Base colour plus drift may still leave 0 to 255, and
        // targetColourAt() clamps it.
        if (has(drift)) {
            o.driftLevels = ColourOption(name(drift), value(drift), 127, true);
        }
        // Divides the stream time in targetColourAt(), so it must not be zero.
        if (has(driftPeriod)) {
            o.driftPeriodSeconds = RealNumber(name(driftPeriod), value(driftPeriod), 0.1, 86400.0);
        }
        // addNoise() scales one random byte to 2 * levels + 1 steps. At 64 that is 129 steps from
        // 256 values, so every offset from -64 to 64 can still occur; 0 skips the noise.
        if (has(noise)) {
            o.noiseLevels = int(WholeNumber(name(noise), value(noise), 0, 64));
        }
        if (has(fps)) {
            o.fps = int(WholeNumber(name(fps), value(fps), 1, 100));
        }
        if (has(size)) {
            // The split is case-sensitive: "320X240" stays one part and is refused.
            const QStringList parts = value(size).split('x');
            const QString wanted =
                "WxH with W from 32 to 3840 and H from 24 to 2160, such as 320x240";
            if (parts.size() != 2) {
                Reject(name(size), wanted, value(size));
            }
            bool okWidth = false;
            bool okHeight = false;
            o.width = parts[0].toInt(&okWidth);
            o.height = parts[1].toInt(&okHeight);
            // At the smallest width, 32, the bar is 32 / 8 = 4 columns, just the minimum that
            // targetWidth() enforces.
            if (!okWidth || !okHeight || o.width < 32 || o.width > 3840 || o.height < 24 ||
                o.height > 2160) {
                Reject(name(size), wanted, value(size));
            }
        }
        if (has(seed)) {
            // Converted directly because the seed spans all 64 unsigned bits, and the upper half
            // of that does not fit WholeNumber()'s long long.
            bool ok = false;
            o.seed = value(seed).toULongLong(&ok);
            if (!ok) {
                Reject(name(seed), "a whole number from 0 to 18446744073709551615", value(seed));
            }
        }
        if (has(replyDelay)) {
            o.replyDelayMs = int(WholeNumber(name(replyDelay), value(replyDelay), 0, 600000));
        }
        // Plain switches need no has() guard: being absent is itself the value false.
        o.noReply = has(noReply);
        o.splitReply = has(splitReply);
        // Taken with or without --split-reply; options are not checked against each other here.
        if (has(splitPause)) {
            o.splitPauseMs = int(WholeNumber(name(splitPause), value(splitPause), 0, 600000));
        }
        // Starts at 1, so 0 is refused; the upper bound still fits an int.
        if (has(closeAfter)) {
            o.closeAfter = int(WholeNumber(name(closeAfter), value(closeAfter), 1, 1000000000));
        }
        o.verbose = has(verbose);
    } catch (const OptionError& error) {
        // A typical result is "--fps: expected a whole number from 1 to 100, got '0' (see
        // --help)". Exceptions of other types pass on to the caller.
        parsed.outcome = ParsedCommandLine::Outcome::Error;
        parsed.text = QString::fromStdString(error.what()) + " (see --help)";
    }
    return parsed;
}

}  // namespace zentrik::sim
