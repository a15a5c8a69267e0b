#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "platform/qt/QtCommandLine.h"

namespace zentrik {

// The window's command line. It is read before the window system is touched,
// so that --help, --version and every option error work without a display.
struct WindowOptions {
    std::string camera;               // empty: the first V4L2 camera
    std::optional<std::string> host;  // given: the host prompt is not shown
    int port = 3900;
    std::optional<std::string> record;  // the folder to record the run into
};

struct ParsedWindowOptions {
    enum class Outcome {
        Run,
        PrintAndExit,  // --help or --version: `text` goes to stdout, exit 0
        Error,         // `text` goes to stderr after "zentrik: ", exit 2
    };
    Outcome outcome = Outcome::Run;
    WindowOptions options;
    std::string text;
};

// `arguments` as main() has them, the program first. Qt's own options
// (-platform, -style, -reverse and the like) are left for QApplication.
ParsedWindowOptions ParseWindowOptions(const QStringList& arguments);

}  // namespace zentrik
