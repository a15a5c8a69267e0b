#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "platform/qt/QtCommandLine.h"
#include "recording/TargetOptions.h"

namespace zentrik {

// The window's command line. It is read before the window system is touched,
// so that --help, --version and every option error work without a display.
struct WindowOptions {
    std::string camera;               // empty: the first V4L2 camera
    bool listCameras = false;         // list the cameras and exit
    std::optional<std::string> host;  // given: the host prompt is not shown
    int port = 3900;
    std::optional<std::string> record;  // the folder to record the run into
    bool timer = false;                 // begin the periodic cycles once start-up is done
    recording::StartTarget start;       // what RED, GREEN, BLUE and BUF start from
};

// --help and --version print their text (exit 0); an error goes to stderr
// after "zentrik: " (exit 2).
using ParsedWindowOptions = ParsedCommandLine<WindowOptions>;

// `arguments` as main() has them, the program first. Qt's own options
// (-platform, -style, -reverse and the like) are left for QApplication.
ParsedWindowOptions ParseWindowOptions(const QStringList& arguments);

}  // namespace zentrik
