// The peer of exit_bench: a bare Qt program, one window shown, that closes it
// on SIGTERM as the project's windows do. What its close costs is Qt's own.

#include <QApplication>
#include <QWidget>

#include "platform/qt/StopSignals.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    zentrik::OnStopSignal([] { QApplication::closeAllWindows(); });
    window.show();
    return QApplication::exec();
}
