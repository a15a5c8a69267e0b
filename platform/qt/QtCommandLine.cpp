/*
 * Works on command lines from their text and the environment, with no application object. Taking
 * out QApplication's own options and looking for a named platform share one lookup, so both
 * recognise the same spellings. The common answers come from a single parse, whose result stays in
 * the caller's parser for reading the program's own options afterwards. Values that do not convert
 * come back as nullopt, which leaves the wording of the error to the caller.
 */
#include "platform/qt/QtCommandLine.h"

#include <cstring>

#include <QCommandLineParser>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "zentrik/BuildInfo.h"

namespace zentrik {

namespace {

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
    // "-style", "--style" and "--style=fusion" all give "style". A lone "-" leaves an empty name,
    // which is in neither set, so it counts as no Qt option.
    if (!argument.startsWith('-') || argument == "--") {
        return {};
    }
    const QString name = argument.mid(argument.startsWith("--") ? 2 : 1).section('=', 0, 0);
    return kQtOptionsWithValue.contains(name) || kQtFlags.contains(name) ? name : QString();
}

}  // namespace

std::string HelpText(const QCommandLineParser& parser, const char* program)
{
    QString text = parser.helpText();
    // Qt writes this placeholder when there is no application object; with one, the replacement
    // finds nothing.
    text.replace("<executable_name>", program);
    return text.toStdString();
}

std::string VersionText(const char* program)
{
    return std::string(program) + " " + build::kVersion + "\n";
}

QCommandLineOption CameraOption()
{
    // The last argument, the value's name, is what makes this option take a value. --list-cameras
    // below has none and so is a plain flag.
    return QCommandLineOption(
        "camera",
        "Where frames come from: a device index or /dev/videoN, a camera's card name as "
        "--list-cameras shows it (or its unique start), libcamera (its first camera, such as a "
        "Raspberry Pi's camera module) or libcamera:ID, a video file, an image sequence such as "
        "frames/%03d.png, or an http, https or rtsp stream URL. A camera with several inputs "
        "reads input N of it with a suffix @N (/dev/video0@1). Default: the first V4L2 camera.",
        "SOURCE");
}

QCommandLineOption ListCamerasOption()
{
    return QCommandLineOption(
        "list-cameras",
        "Lists each V4L2 capture camera: node, card name, driver, bus, inputs and modes (the "
        "mode a run would choose marked), and each libcamera camera: id, model, its viewfinder's "
        "formats and sizes, the stream a run takes; then exits; with none, says so and exits 1.");
}

std::optional<CommonAnswer> AnswerAlike(QCommandLineParser& parser, const QStringList& arguments,
                                        const char* program, Manual manual, int positionalLimit)
{
    parser.addOption(ManualOption());
    // parse() only reports, where process() would print and end the program itself. A failed parse
    // is answered first, so an unknown option beside --help gives the error, not the help.
    if (!parser.parse(arguments)) {
        return CommonAnswer{false, parser.errorText()};
    }
    // optionNames(): what was given, so an option a program lacks is no
    // question (isSet() would warn of it).
    const QStringList given = parser.optionNames();
    // isSet() also finds a short form such as -h, which optionNames() lists as typed. The parser
    // must already have its help and version options.
    if (parser.isSet("help") || given.contains("help-all")) {
        return CommonAnswer{
            true, HelpWithManual(QString::fromStdString(HelpText(parser, program)), manual)};
    }
    if (given.contains("manual")) {
        return CommonAnswer{true,
                            ManualText(QString::fromStdString(HelpText(parser, program)), manual)};
    }
    if (parser.isSet("version")) {
        return CommonAnswer{true, QString::fromStdString(VersionText(program))};
    }
    const QStringList positional = parser.positionalArguments();
    // Tested last, so --help or --version with a stray argument still prints. With a limit of 1,
    // the arguments "a b c" are reported by "b", the first one too many.
    if (positional.size() > positionalLimit) {
        return CommonAnswer{false, "unexpected argument " + positional[positionalLimit]};
    }
    return std::nullopt;
}

std::optional<long long> WholeNumberOption(const QString& text, long long low, long long high)
{
    bool ok = false;
    // An empty text, trailing letters or a number too big for long long all clear ok, so a value
    // out of the type's range is refused, not wrapped.
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::array<std::int32_t, 3>> ColourOption(const QString& text)
{
    // split() keeps empty parts: "1,,3" has three channels and fails on the middle one, while
    // "1,2,3," has four and fails on the count. Blanks around a number pass, as in "255, 0, 0".
    const QStringList channels = text.split(',');
    if (channels.size() != 3) {
        return std::nullopt;
    }
    std::array<std::int32_t, 3> colour{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = WholeNumberOption(channels[qsizetype(i)], 0, 255);
        if (!value) {
            return std::nullopt;
        }
        colour[i] = std::int32_t(*value);
    }
    return colour;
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
            // "-style fusion" drops two arguments, "-style=fusion" and "-reverse" one each. When
            // the value is missing at the end, this steps past the last index and the loop ends.
            ++i;  // its value
        }
    }
    return ours;
}

bool NoDisplay(const QStringList& arguments)
{
    // A platform named on the command line settles the answer before the environment is read.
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

std::string ArgumentBytes(int argc, char** argv, const std::string& decoded)
{
    // Decoding loses bytes that are not valid text, so they cannot be rebuilt from `decoded`. Each
    // argument is decoded the same way instead and the results compared.
    const auto reads = [&decoded](const char* bytes) {
        return QString::fromLocal8Bit(bytes).toStdString() == decoded;
    };
    // Goes backwards so that the last match wins, and stops before argv[0], the program.
    for (int i = argc - 1; i > 0; --i) {
        const char* argument = argv[i];
        if (reads(argument)) {
            return argument;
        }
        // Only an argument starting with a dash is split, so a file called "a=b" is compared
        // whole. The cut is at the first "=": "--camera=x=y" offers "x=y".
        const char* equals = argument[0] == '-' ? std::strchr(argument, '=') : nullptr;
        if (equals != nullptr && reads(equals + 1)) {
            return equals + 1;
        }
    }
    return decoded;
}

}  // namespace zentrik
