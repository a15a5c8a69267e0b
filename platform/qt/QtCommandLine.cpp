#include "platform/qt/QtCommandLine.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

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
    if (!argument.startsWith('-') || argument == "--") {
        return {};
    }
    const QString name = argument.mid(argument.startsWith("--") ? 2 : 1).section('=', 0, 0);
    return kQtOptionsWithValue.contains(name) || kQtFlags.contains(name) ? name : QString();
}

}  // namespace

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
