/*
 * Turns the window program's command line into a WindowOptions, or into a finished answer: a text
 * to print or an error to report. ParseWindowOptions declares the options and lets the shared
 * command-line code deal with whatever it can settle alone. It then checks the remaining values
 * one after another and stops at the first that is wrong. The constants above it hold the manual's
 * prose, which kManual joins with sections shared through the recording and robot link manuals.
 * Nothing here opens a camera, a folder or a connection.
 */
#include "window/WindowOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"
#include "recording/RecordingManual.h"
#include "tracking/RobotLinkManual.h"

namespace zentrik {

namespace {

constexpr char kDescription[] =
    "Steers a mobile robot towards a coloured target seen by a camera: each cycle grabs a "
    "frame, finds the pixels near the target colour and sends a turn command to the robot's "
    "controller over TCP.\n\nAt start-up it asks for the controller's host; an empty answer "
    "means localhost.";

// Laid out by hand, line breaks and indents included, so a changed line must be wrapped again
// here. The doubled backslashes make the manual show escapes as the reply log writes them: a byte
// of value 1 appears there as \x01.
constexpr char kControls[] =
    "  Begin Work        runs one cycle\n"
    "  Begin Timer       runs a cycle every 800 ms, counted from the end of the\n"
    "                    previous one\n"
    "  End Timer         stops the periodic cycles; so does Esc on Begin Timer\n"
    "  the frame         a click on the camera's picture takes the colour there as\n"
    "                    the target\n"
    "  Red, Green, Blue  the target colour, each channel 0 to 255; after each cycle\n"
    "                    it follows the mean colour of the matched pixels\n"
    "  + / --            the tolerance: how far each channel may lie from the target\n"
    "                    (15 at start-up); a field that is not a whole number is\n"
    "                    marked and no cycle runs until it is mended\n"
    "  GAIN, EXP         the camera's gain and exposure\n"
    "  Re-Connect        closes the link and opens it again to the same host\n"
    "The direction box shows the decision (\"Turn Left:-6\", \"Remain Course:0\"), the\n"
    "time box the cycle's duration, and the log each reply as it arrives (\"arriv \"\n"
    "and the reply; control characters as \\r, \\n, \\x01). Errors that end a command\n"
    "(a turn while the link is down, a field that is not a number) are one line each\n"
    "on stderr, and the window goes on.";

constexpr char kColours[] =
    "The window's background shows what happened last.\n"
    "  red               not connected since start-up\n"
    "  green             connected to the controller\n"
    "  purple            the target is ahead (\"Remain Course:\"): no turn sent\n"
    "  light green       a turn was sent and the robot answered";

// These codes are a promise to scripts. An empty --record is refused during parsing, while a
// folder that cannot take the recording is refused later, by the window's claimRecording, with 2
// for the folder or 1 for a disk that does not answer.
constexpr char kExitStatus[] =
    "  0   the window was closed, or Ctrl-C (SIGINT) or SIGTERM ended it\n"
    "  1   no display to show the window on (zentrik-track needs none), no camera\n"
    "      (\"Unable to connect to any QuickCam camera\"), or a start-up that failed,\n"
    "      named on stderr, or --record's disk that does not answer within 2 s\n"
    "  2   bad options, --record's folder among them (it must be new or empty)\n"
    "  130, 143\n"
    "      a second Ctrl-C (SIGINT) or SIGTERM ended it at once";

constexpr char kSeeAlso[] = "zentrik-track(1), zentrik-tune(1), zentrik-sim(1)";

// The sections stand in reading order. "Exit status" gives no third value and so takes
// ManualSection's default for it, unlike its neighbours.
const ManualSection kManual[] = {
    {"Controls", kControls, false},
    {"Colours", kColours, false},
    {manual::kRecordingHeading, manual::kRecordingText, false},
    {manual::kRobotLinkHeading, manual::kRobotLinkText, false},
    {manual::kExampleControllerHeading, manual::kExampleControllerText, false},
    {"Exit status", kExitStatus},
    {"Files", manual::kExampleControllerFile, false},
    {"See also", kSeeAlso, false},
};

constexpr char kProgram[] = "zentrik";

ParsedWindowOptions Error(const QString& message)
{
    return ParsedWindowOptions::error(message, kProgram);
}

}  // namespace

// Checks run in a fixed order (port, record, start target), so a command line with several
// mistakes reports just the first. They also run when --list-cameras is given: with --port 0
// beside it, the result is still the port error.
ParsedWindowOptions ParseWindowOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption camera = CameraOption();
    const QCommandLineOption listCameras = ListCamerasOption();
    const QCommandLineOption host(
        "host", "The robot controller's host name or address; given, the host prompt is not shown.",
        "HOST");
    // The default is text because it passes through the same conversion and range check as a typed
    // value. It is repeated in the help text and in WindowOptions::port, so change all three
    // together.
    const QCommandLineOption port("port", "The robot controller's TCP port (default 3900).", "N",
                                  "3900");
    const QCommandLineOption record(
        "record",
        "Record the run into the folder DIR, which must be new (it is made) or empty: every "
        "grabbed frame as a PNG file, each cycle's JSON line in cycles.jsonl, the settings in "
        "run.json. Replay it with zentrik-track --camera DIR/%06d.png --no-controller "
        "--settings DIR/cycles.jsonl, or tune on it with zentrik-tune DIR.",
        "DIR");
    const QCommandLineOption timer(
        "timer", "Begins the periodic cycles once start-up is done, as Begin Timer does.");
    const recording::TargetOptions start = recording::MakeTargetOptions(
        "Start the fields Red, Green, Blue and + / -- from a recording's settings: a run.json, "
        "such as zentrik-tune saves, gives the target and the tolerance; a cycles.jsonl, what "
        "its first cycle scanned with. --target and --tolerance, when given, win. The numbers "
        "must be what the options take.");
    // Every option must be registered before the arguments are parsed below; the same objects then
    // serve as keys for looking up their values.
    parser.addOptions({camera, listCameras, host, port, record, start.target, start.tolerance,
                       start.settings, timer});

    // Help, version and option errors end here, before any value is read. Qt's own options are
    // taken out first, since this parser does not declare them and would reject them as unknown.
    if (auto answered = ParsedWindowOptions::answeredAlike(parser, WithoutQtOptions(arguments),
                                                           kProgram, kManual)) {
        return *answered;
    }
    ParsedWindowOptions parsed;

    bool portOk = false;
    parsed.options.port = parser.value(port).toInt(&portOk);
    // The flag catches text that is no number, such as "abc", and the range catches the rest: 0
    // and 65536 are refused, 1 and 65535 pass.
    if (!portOk || parsed.options.port < 1 || parsed.options.port > 65535) {
        return Error("--port takes a TCP port from 1 to 65535, not '" + parser.value(port) + "'");
    }
    parsed.options.camera = parser.value(camera).toStdString();
    parsed.options.listCameras = parser.isSet(listCameras);
    parsed.options.timer = parser.isSet(timer);
    // Left unset without --host, which is what tells start-up to ask; the default cannot be an
    // empty string, as that would count as given.
    if (parser.isSet(host)) {
        parsed.options.host = parser.value(host).toStdString();
    }
    if (parser.isSet(record)) {
        if (parser.value(record).isEmpty()) {
            return Error("--record takes a folder");
        }
        parsed.options.record = parser.value(record).toStdString();
    }
    // The robot is steered from the first cycle on: a recorded colour is
    // taken only as the command line would take it.
    QString problem;
    // An empty result means failure, with the reason left in `problem`; it must be tested before
    // the value is moved out below.
    auto started = recording::ReadStartTarget(parser, start, recording::kChannelValues, problem);
    if (!started) {
        return Error(problem);
    }
    parsed.options.start = std::move(*started);
    return parsed;
}

}  // namespace zentrik
