/*
 * Turns the command line into one TrackOptions value, or into an answer or error that ends the
 * start, and holds the manual texts shown with the help. The parser's defaults and the user's
 * values take the same path: each is read as text, checked against its range and only then
 * narrowed and stored. The first problem found returns at once, so a result without an error has
 * passed every check. Checks that join two options, such as --serve-token with --serve, ask
 * whether an option was given and not what its value is, because a default would look like a given
 * value.
 */
#include "headless/TrackOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <limits>

#include "recording/RecordingManual.h"
#include "recording/RunSettings.h"
#include "recording/TargetOptions.h"
#include "tracking/RobotLinkManual.h"

namespace zentrik::headless {

namespace {

constexpr char kDescription[] =
    "Tracks a coloured target without a window: each cycle grabs a frame, finds the pixels\n"
    "near the target colour, sends a turn command to the robot's controller and waits for\n"
    "its reply, exactly as the zentrik window does. The target colour then follows the\n"
    "mean colour of the matched pixels. A cycle whose grab fails (a stalled or lost\n"
    "stream, a frame that cannot be decoded) sends nothing: no picture, no turn.\n"
    "\n"
    "Prints one JSON object per cycle on stdout (see Output).\n"
    "\n"
    "A recording (see Recording) replays without a robot, deciding exactly as it did, e.g.\n"
    "  zentrik-track --camera DIR/%06d.png --no-controller --settings DIR/run.json\n"
    "(a window's recording, where the operator may have picked colours, with --settings\n"
    "DIR/cycles.jsonl).";

// The direction and the text show the same number: "Turn Left:-6" is winning band 2, as 2 - 8 =
// -6. Scripts read these keys by name, so this text has to change together with the code that
// prints the line.
constexpr char kOutput[] =
    "The keys of each cycle's line, in this order.\n"
    "  cycle          the cycle's number, from 1\n"
    "  grab           \"ok\", or \"failed\" when no picture came\n"
    "  grab_error     why the grab failed; only when it did\n"
    "  link_error     why the command got no reply (the send failed, the controller\n"
    "                 hung up, the run was stopped); only when that happened\n"
    "  direction      the steering value: winning band - 8, or -10 when nothing matched\n"
    "                 (the search turn, to the left); null when the grab failed\n"
    "  text           the decision as the window shows it, e.g. \"Turn Left:-6\", or\n"
    "                 \"No Picture\"\n"
    "  command        the command, \"*ROBOT*TL1\" or \"*ROBOT*TR1\", or null when none\n"
    "                 (with --no-controller: the command it would have sent)\n"
    "  sent           true when a controller took the command, else false\n"
    "  reply          what the controller sent since the previous cycle ended, as text\n"
    "                 (a byte that is not UTF-8 as its Latin-1 character), or null\n"
    "  reply_base64   the reply's exact bytes, in base64; only when they are not UTF-8\n"
    "  reply_dropped  how many older bytes were left out of reply, which keeps the\n"
    "                 newest 1 MiB; only when any were\n"
    "  matches        the number of matched pixels\n"
    "  mean           [r, g, b] of the matched pixels ([0, 0, 0] when none)\n"
    "  target         [r, g, b] after adapting to the mean\n"
    "  elapsed_s      the cycle's duration in seconds";

constexpr char kWebView[] =
    "With --serve, zentrik-track serves a view of the run over HTTP, beside its cycles:\n"
    "  /             the page: the last frame with its matches and band counts, the\n"
    "                decision, the target and tolerance, a chart and the health\n"
    "  /frames.mjpg  the frames, drawn so, as MJPEG; ?fps=N (default 5, at most the\n"
    "                cycles' rate) and ?scale=K (1 to 4, default 2)\n"
    "  /events       each cycle's line (see Output) and once a second the health\n"
    "                (cycles a second, grab-to-command latency, CPU, temperature,\n"
    "                throttling), as Server-Sent Events; the last 300 lines first\n"
    "  /settings     POST {\"target\": [r, g, b]}, {\"tolerance\": n} or\n"
    "                {\"pick\": [x, y]} as application/json, the token in the header\n"
    "                X-Zentrik-Token: the next cycle scans with it, and a recording's\n"
    "                lines show it\n"
    "On loopback (the default) reading needs no token, and the page carries it for\n"
    "its changes. On any other address, 0.0.0.0 among them, every request needs it\n"
    "(?token= or X-Zentrik-Token), and the URL to open is printed once on stderr.\n"
    "At most 16 views watch at once; a view that falls behind skips frames, and the\n"
    "cycles never wait for one.";

constexpr char kExitStatus[] =
    "  0   the cycles ran out, a recording ended after its last frame, or Ctrl-C\n"
    "      (SIGINT) or SIGTERM stopped it after the current cycle (during the wait\n"
    "      for a reply: that cycle is printed with its reply null and link_error\n"
    "      set, and stderr names the command)\n"
    "  1   the camera or the controller cannot be reached, the controller goes away\n"
    "      (a cycle whose command went out is printed first, its link_error the\n"
    "      cause), or a recording has no readable frame, a frame that cannot be\n"
    "      decoded or is not a file, or lacks a frame its cycles.jsonl lists, or\n"
    "      --record's disk does not answer within 2 s, or --serve's address cannot\n"
    "      be listened on\n"
    "  2   bad options, a --settings file that cannot be used and --record's\n"
    "      folder among them (it must be new or empty)\n"
    "  130, 143\n"
    "      a second Ctrl-C (SIGINT) or SIGTERM ended it at once";

constexpr char kSeeAlso[] = "zentrik(1), zentrik-tune(1), zentrik-sim(1)";

// The option help and the description point to sections by heading, as in "see Output" and "see
// Web view", so renaming a heading here means changing those texts too.
const ManualSection kManual[] = {
    {"Output", kOutput},
    {manual::kRecordingHeading, manual::kRecordingText},
    {"Web view", kWebView},
    {manual::kRobotLinkHeading, manual::kRobotLinkText, false},
    {manual::kExampleControllerHeading, manual::kExampleControllerText, false},
    {"Exit status", kExitStatus},
    {"Files", manual::kExampleControllerFile, false},
    {"See also", kSeeAlso, false},
};

constexpr char kProgram[] = "zentrik-track";

// Ties the program's name to each message, so that the checks below can return an error in one
// expression.
ParsedTrackOptions Error(const QString& message)
{
    return ParsedTrackOptions::error(message, kProgram);
}

// The same ranges as a recording's run.json.
std::optional<long long> InRange(const QString& text, const recording::ValueRange& range)
{
    return WholeNumberOption(text, range.lowest, range.highest);
}

bool IsIpv6Address(const QString& text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// HOST, HOST:PORT, IPv6 or [IPv6]:PORT. An IPv6 address with a port takes
// brackets: "::1:3900" is an address of its own.
bool SplitController(const QString& text, std::string& host, std::int32_t& port)
{
    // Without a port in the text the whole of it is the host, portPart stays empty and the
    // caller's port is left as it was.
    QString hostPart = text;
    std::optional<QString> portPart;
    if (text.startsWith('[')) {
        // For "[::1]:3900" the bracket closes at index 4, so the host is the 3 characters from
        // index 1, "::1", and the rest is ":3900", whose port part is "3900".
        const int close = int(text.indexOf(']'));
        if (close < 0) {
            return false;
        }
        hostPart = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // Brackets are for IPv6 only, so "[localhost]:3900" is refused. After the bracket comes
        // either nothing or a colon, which refuses "[::1]3900".
        if (!IsIpv6Address(hostPart) || (!rest.isEmpty() && !rest.startsWith(':'))) {
            return false;
        }
        if (!rest.isEmpty()) {
            // A colon with nothing after it still sets portPart, to an empty text, so "[::1]:"
            // goes through the port check instead of passing as an address without a port.
            portPart = rest.mid(1);
        }
    } else if (text.count(':') == 1) {
        // Exactly one colon can only part a host from a port, as an IPv6 address has at least two.
        hostPart = text.section(':', 0, 0);
        portPart = text.section(':', 1);
    } else if (text.count(':') > 1 && !IsIpv6Address(text)) {
        // With two or more colons and no brackets, the text must be an IPv6 address as a whole and
        // is then all host; "robot:39:00" ends here.
        return false;
    }
    // Catches an empty argument and one that starts with its only colon, such as ":3900".
    if (hostPart.isEmpty()) {
        return false;
    }
    // The host is written before the port is checked, so on a false return it may already have
    // changed. Callers may use host and port only after true.
    host = hostPart.toStdString();
    if (portPart) {
        // Port 0 is refused: it names no port that a client could connect to. The upper bound is
        // the largest 16-bit number.
        const auto value = WholeNumberOption(*portPart, 1, 65535);
        if (!value) {
            return false;
        }
        port = std::int32_t(*value);
    }
    return true;
}

}  // namespace

// Works in three stages: declare the options, let the parser read the arguments, then check and
// copy the values one by one. The texts of the error messages repeat the ranges as plain words, so
// a changed range has to be changed there and in the option's help as well.
ParsedTrackOptions ParseTrackOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    const QCommandLineOption version({"v", "version"}, "Shows the version.");
    const QCommandLineOption camera = CameraOption();
    const QCommandLineOption listCameras = ListCamerasOption();
    // The default is written as the user would write it, so SplitController takes it apart too,
    // and a run without --controller gets its host and port by the same path.
    const QCommandLineOption controller(
        "controller",
        "The robot's controller, HOST[:PORT], or an IPv6 address, in brackets when a port "
        "follows: [::1]:3900 (default localhost:3900).",
        "HOST[:PORT]", "localhost:3900");
    const QCommandLineOption exposure(
        "exposure", "The camera's exposure, -32768 to 32767 (default 128).", "N", "128");
    const QCommandLineOption gain("gain", "The camera's gain, -32768 to 32767 (default 128).", "N",
                                  "128");
    // The default given to the parser is the one for a run with a controller. The 0 for
    // --no-controller cannot be stated here, as it depends on another option, and is put in after
    // parsing.
    const QCommandLineOption interval(
        "interval",
        "Milliseconds from the end of one cycle to the start of the next (default 800; 0 with "
        "--no-controller, where nothing waits for a robot: the cycles run back to back).",
        "MS", "800");
    // This option has no default value, so its text may be read only after isSet says that it was
    // given.
    const QCommandLineOption cycles("cycles", "Stop after N cycles (default: run until stopped).",
                                    "N");
    const QCommandLineOption record(
        "record",
        "Record the run into the folder DIR, which must be new (it is made) or empty: the "
        "frames, cycles.jsonl and run.json. Any other folder is an option error. A folder that "
        "becomes unwritable during the run is said once, and the tracking goes on.",
        "DIR");
    const QCommandLineOption noController(
        "no-controller",
        "Connect to no controller: each cycle decides as it would and prints its command with "
        "\"sent\": false, for replaying a recording without a robot.");
    // Yields three options, target, tolerance and settings, which are registered one by one below
    // and read together by ReadStartTarget, because a given --target or --tolerance overrides what
    // the settings file says.
    const recording::TargetOptions start = recording::MakeTargetOptions(
        "Start from a recording's settings: DIR/run.json gives the target and the tolerance; "
        "DIR/cycles.jsonl gives each cycle the target and tolerance its frame was scanned with. "
        "--target and --tolerance, when given, win. run.json's numbers must be what the "
        "options take, and so must cycles.jsonl's with a controller; with --no-controller they "
        "replay as recorded. Either way the replay knows from DIR/cycles.jsonl which frames "
        "the recording holds.");
    const QCommandLineOption serve(
        "serve",
        "Serve a web view of the run (see Web view) on PORT, at ADDR: 127.0.0.1 unless "
        "given; localhost, an IPv4 address or an IPv6 one in brackets. Any address but "
        "loopback needs the token for every request.",
        "[ADDR:]PORT");
    const QCommandLineOption serveToken(
        "serve-token",
        "The web view's token: 16 to 256 letters, digits, '-', '_', '.' or '~' (default: "
        "128 random bits, made at start).",
        "TOKEN");
    // An option built above exists for the parser only once it is in this list. One left out would
    // be refused as unknown on the command line.
    parser.addOptions({help, version, camera, listCameras, controller, start.target,
                       start.tolerance, exposure, gain, interval, cycles, record, noController,
                       start.settings, serve, serveToken});

    // This is the call that hands the arguments to the parser, so each value() and isSet() must
    // come after it. When it returns a result, such as the help, that result is final and no
    // option is checked further.
    if (auto answered = ParsedTrackOptions::answeredAlike(parser, arguments, kProgram, kManual)) {
        return *answered;
    }
    ParsedTrackOptions parsed;

    TrackOptions& options = parsed.options;
    options.camera = parser.value(camera).toStdString();
    options.listCameras = parser.isSet(listCameras);
    // Runs with --no-controller as well, where it splits the default, so host and port are filled
    // in either way.
    if (!SplitController(parser.value(controller), options.host, options.port)) {
        return Error(
            "--controller takes HOST, HOST:PORT, an IPv6 address or [IPv6]:PORT, with a "
            "port from 1 to 65535, not '" +
            parser.value(controller) + "'");
    }
    // Asks isSet, because the value of --controller is never empty: it holds the default when the
    // option is absent.
    if (parser.isSet(noController) && parser.isSet(controller)) {
        return Error("--no-controller and --controller exclude each other");
    }
    options.noController = parser.isSet(noController);
    if (parser.isSet(record)) {
        // An empty argument, as from an unset shell variable in quotes, would otherwise be stored
        // as a folder with no name. Whether the folder is new or empty is not checked here.
        if (parser.value(record).isEmpty()) {
            return Error("--record takes a folder");
        }
        options.record = parser.value(record).toStdString();
    }
    // Without a controller a recording's numbers are taken as its fields
    // held them, so that the replay is exact: a window scans with whatever
    // they say. A controller's robot is steered only on what the command
    // line would take.
    QString problem;
    const auto started = recording::ReadStartTarget(
        parser, start, options.noController ? recording::kFieldValues : recording::kChannelValues,
        problem);
    // On failure the reason is in problem, and it is passed on unchanged as the error.
    if (!started) {
        return Error(problem);
    }
    options.target = started->target;
    options.tolerance = started->tolerance;
    options.recordedTargets.perFrame = started->perFrame;
    options.recordedTargets.frames = started->frames;
    // A value given on the command line switches off the recording's per-frame feed for that value
    // only. With --settings DIR/cycles.jsonl --tolerance 20, the target still follows the
    // recording while the tolerance does not.
    options.recordedTargets.feedTarget = !started->targetGiven;
    options.recordedTargets.feedTolerance = !started->toleranceGiven;
    const auto exposureValue = InRange(parser.value(exposure), recording::kCameraSettingValues);
    const auto gainValue = InRange(parser.value(gain), recording::kCameraSettingValues);
    if (!exposureValue || !gainValue) {
        return Error("--exposure and --gain take a whole number from -32768 to 32767");
    }
    // The casts to 16 bits lose nothing only because the check above has held both values to
    // -32768 to 32767. A wider range there would wrap here.
    options.exposure = std::int16_t(*exposureValue);
    options.gain = std::int16_t(*gainValue);
    // The value is checked even when it will not be used: --no-controller alone reads the default
    // 800 and then stores 0, while --no-controller --interval 800 keeps 800. The upper limit,
    // 86400000 ms, is 24 hours and fits an int.
    const auto intervalValue = InRange(parser.value(interval), recording::kIntervalValues);
    if (!intervalValue) {
        return Error("--interval takes milliseconds from 0 to 86400000, not '" +
                     parser.value(interval) + "'");
    }
    // Without a robot to wait for, a replay need not be paced as one.
    options.intervalMs = options.noController && !parser.isSet(interval) ? 0 : int(*intervalValue);
    if (parser.isSet(cycles)) {
        // The limit is the type's own largest number, so only 0, negative numbers, other text and
        // numbers too large to hold are refused. Without --cycles the field keeps its initial
        // value.
        const auto count =
            WholeNumberOption(parser.value(cycles), 1, std::numeric_limits<long long>::max());
        if (!count) {
            return Error("--cycles takes a whole number of at least 1, not '" +
                         parser.value(cycles) + "'");
        }
        options.cycles = *count;
    }
    if (parser.isSet(serve)) {
        // The parsed address is stored first and tested after. An empty result means that the text
        // was refused, and the function then returns, so an empty serve in a good result means
        // that --serve was not given.
        options.serve = serve::ParseServeAddress(parser.value(serve));
        if (!options.serve) {
            return Error(
                "--serve takes PORT or ADDR:PORT, ADDR localhost, an IPv4 address or "
                "[IPv6], the port from 1 to 65535, not '" +
                parser.value(serve) + "'");
        }
    }
    if (parser.isSet(serveToken)) {
        // A token without a web view to use it is an error instead of being ignored, so that a
        // forgotten --serve shows at the start.
        if (!parser.isSet(serve)) {
            return Error("--serve-token goes with --serve");
        }
        // The message states the rule without repeating the given token, which keeps it out of the
        // error output.
        if (!serve::IsUsableServeToken(parser.value(serveToken))) {
            return Error("--serve-token takes 16 to 256 letters, digits, '-', '_', '.' or '~'");
        }
        options.serveToken = parser.value(serveToken).toStdString();
    }
    return parsed;
}

}  // namespace zentrik::headless
