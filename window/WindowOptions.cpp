#include "window/WindowOptions.h"

#include <QCommandLineParser>
#include <QSet>
#include <QtGlobal>

#include "zentrik/BuildInfo.h"

namespace zentrik {

namespace {

constexpr char kDescription[] =
    "Steers a mobile robot towards a coloured target seen by a camera: each cycle grabs a "
    "frame, finds the pixels near the target colour and sends a turn command to the robot's "
    "controller over TCP.\n\nAt start-up it asks for the controller's host; an empty answer "
    "means localhost.";

// QApplication's own options, which it takes out of the arguments itself:
// those followed by a value (or written -style=VALUE), and those that stand
// alone. Qt takes each with one dash or two.
const QSet<QString> kQtOptionsWithValue{"platform",
                                        "platformpluginpath",
                                        "platformtheme",
                                        "plugin",
                                        "qwindowgeometry",
                                        "qwindowicon",
                                        "qwindowtitle",
                                        "geometry",
                                        "title",
                                        "icon",
                                        "display",
                                        "session",
                                        "name",
                                        "style",
                                        "stylesheet"};
const QSet<QString> kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name when `argument` is one of Qt's, else empty.
QString QtOptionName(const QString& argument)
{
    if (!argument.startsWith('-') || argument == "--") {
        return {};
    }
    const QString name = argument.mid(argument.startsWith("--") ? 2 : 1).section('=', 0, 0);
    return kQtOptionsWithValue.contains(name) || kQtFlags.contains(name) ? name : QString();
}

QStringList WithoutQtOptions(const QStringList& arguments)
{
    QStringList ours = arguments.mid(0, 1);  // the program
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString qtOption = QtOptionName(argument);
        if (qtOption.isEmpty()) {
            ours << argument;
        } else if (kQtOptionsWithValue.contains(qtOption) && !argument.contains('=')) {
            ++i;  // its value
        }
    }
    return ours;
}

ParsedWindowOptions Error(QString message)
{
    if (message.endsWith('.')) {
        message.chop(1);
    }
    ParsedWindowOptions parsed;
    parsed.outcome = ParsedWindowOptions::Outcome::Error;
    parsed.text = message.toStdString() + "; see zentrik --help";
    return parsed;
}

}  // namespace

ParsedWindowOptions ParseWindowOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption camera(
        "camera",
        "Where frames come from: a device index or /dev/videoN, a video file, an image sequence "
        "such as frames/%03d.png, or an http, https or rtsp stream URL. Default: the first V4L2 "
        "camera.",
        "SOURCE");
    const QCommandLineOption host(
        "host", "The robot controller's host name or address; given, the host prompt is not shown.",
        "HOST");
    const QCommandLineOption port("port", "The robot controller's TCP port (default 3900).", "N",
                                  "3900");
    parser.addOptions({camera, host, port});

    ParsedWindowOptions parsed;
    if (!parser.parse(WithoutQtOptions(arguments))) {
        return Error(parser.errorText());
    }
    if (parser.isSet(help) || parser.isSet("help-all")) {
        parsed.outcome = ParsedWindowOptions::Outcome::PrintAndExit;
        // Without an application object the parser cannot know our name.
        QString text = parser.helpText();
        text.replace("<executable_name>", "zentrik");
        parsed.text = text.toStdString();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = ParsedWindowOptions::Outcome::PrintAndExit;
        parsed.text = std::string("zentrik ") + build::kVersion + "\n";
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Error("unexpected argument " + parser.positionalArguments().first());
    }

    bool portOk = false;
    parsed.options.port = parser.value(port).toInt(&portOk);
    if (!portOk || parsed.options.port < 1 || parsed.options.port > 65535) {
        return Error("--port takes a TCP port from 1 to 65535, not '" + parser.value(port) + "'");
    }
    parsed.options.camera = parser.value(camera).toStdString();
    if (parser.isSet(host)) {
        parsed.options.host = parser.value(host).toStdString();
    }
    return parsed;
}

bool NoDisplay(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (QtOptionName(argument) == "platform") {
            return false;
        }
    }
    // A Wayland session may leave WAYLAND_DISPLAY to its default socket.
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qgetenv("XDG_SESSION_TYPE") != "wayland";
}

}  // namespace zentrik
