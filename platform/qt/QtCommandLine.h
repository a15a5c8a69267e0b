#pragma once

#include <QStringList>

// What the programs with a window need of their command line before they
// make their QApplication, so that --help, --version and every option error
// work without a display.
namespace zentrik {

// `arguments` without the options QApplication takes out itself (-platform,
// -style, -reverse and the like, with their values), the program first.
QStringList WithoutQtOptions(const QStringList& arguments);

// True when Qt would find no window system to show a window on: no
// platform named (QT_QPA_PLATFORM or -platform), no X display and no
// Wayland display.
bool NoDisplay(const QStringList& arguments);

}  // namespace zentrik
