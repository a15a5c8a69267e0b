#include "window/WindowOptions.h"

#include <QCommandLineParser>

#include "platform/qt/QtCommandLine.h"

namespace zentrik {

namespace {

constexpr char kDescription[] =
    "Steers a mobile robot towards a coloured target seen by a camera: each cycle grabs a "
    "frame, finds the pixels near the target colour and sends a turn command to the robot's "
    "controller over TCP.\n\nAt start-up it asks for the controller's host; an empty answer "
    "means localhost.";

constexpr char kProgram[] = "zentrik";

ParsedWindowOptions Error(const QString& message)
{
    return ParsedWindowOptions::error(message, kProgram);
}

}  // namespace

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
    parser.addOptions({camera, listCameras, host, port, record, timer});

    if (auto answered =
            ParsedWindowOptions::answeredAlike(parser, WithoutQtOptions(arguments), kProgram)) {
        return *answered;
    }
    ParsedWindowOptions parsed;

    bool portOk = false;
    parsed.options.port = parser.value(port).toInt(&portOk);
    if (!portOk || parsed.options.port < 1 || parsed.options.port > 65535) {
        return Error("--port takes a TCP port from 1 to 65535, not '" + parser.value(port) + "'");
    }
    parsed.options.camera = parser.value(camera).toStdString();
    parsed.options.listCameras = parser.isSet(listCameras);
    parsed.options.timer = parser.isSet(timer);
    if (parser.isSet(host)) {
        parsed.options.host = parser.value(host).toStdString();
    }
    if (parser.isSet(record)) {
        if (parser.value(record).isEmpty()) {
            return Error("--record takes a folder");
        }
        parsed.options.record = parser.value(record).toStdString();
    }
    return parsed;
}

}  // namespace zentrik
