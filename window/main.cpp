// zentrik: the operator's window. Steers a robot towards a coloured target
// seen by a camera, over a TCP link to the robot's controller.

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <iostream>

#include "platform/camera/OpenCvCameraControl.h"
#include "platform/qt/QtCommandLine.h"
#include "platform/qt/StopSignals.h"
#include "window/WindowOptions.h"
#include "window/frmProcess.h"
#include "zentrik/BuildInfo.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Everything that needs no window is answered before the window system
    // is touched, which without a display would end the program.
    const zentrik::ParsedWindowOptions parsed = zentrik::ParseWindowOptions(arguments);
    switch (parsed.outcome) {
    case zentrik::ParsedWindowOptions::Outcome::PrintAndExit:
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    case zentrik::ParsedWindowOptions::Outcome::Error:
        std::cerr << "zentrik: " << parsed.text << "\n";
        return 2;
    case zentrik::ParsedWindowOptions::Outcome::Run: break;
    }
    if (parsed.options.listCameras) {
        return zentrik::PrintCameraList();
    }
    if (zentrik::NoDisplay(arguments)) {
        std::cerr
            << "zentrik: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
               "unset); run it in a desktop session, or use zentrik-track, which needs none\n";
        return 1;
    }
    zentrik::WindowOptions options = parsed.options;
    if (options.record) {
        options.record = zentrik::ArgumentBytes(argc, argv, *options.record);
    }

    // Qt's own event loop costs the window's thread less than GLib's: about
    // a tenth of its time while the cycles run, each waiting in the loop for
    // the robot's reply. GLib's is needed only by GTK's native dialogs, and
    // this window shows none. A user's own setting stands.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("zentrik");
    QApplication::setApplicationVersion(zentrik::build::kVersion);
    // No display name: Qt would append it to every caption but "Zentrik"
    // itself ("Zentrik - recording to DIR — Zentrik").
    QApplication::setDesktopFileName("zentrik");

    zentrik::OpenCvCameraControl camera(zentrik::CameraSource::parse(options.camera));
    zentrik::frmProcess::Options windowOptions;
    windowOptions.controllerPort = options.port;
    if (options.host) {
        windowOptions.inputBox = [host = *options.host](auto&&...) { return host; };
    }
    zentrik::frmProcess window(camera, camera.liveView(), windowOptions);
    const zentrik::recording::StartTarget& start = options.start;
    window.setFieldText(zentrik::TargetField::RED, start.target[0]);
    window.setFieldText(zentrik::TargetField::GREEN, start.target[1]);
    window.setFieldText(zentrik::TargetField::BLUE, start.target[2]);
    window.setFieldText(zentrik::TargetField::BUF, start.tolerance);
    // Ctrl-C and SIGTERM end the program as closing the window does, so that
    // everything is torn down in order: the camera gets its controls back.
    bool stopped = false;
    zentrik::OnStopSignal([&stopped] {
        stopped = true;
        QApplication::closeAllWindows();
    });

    // Before the camera opens or a command is sent: a run without the
    // recording asked for is no run.
    if (options.record) {
        if (const auto refused = window.claimRecording(*options.record)) {
            std::cerr << "zentrik: " << refused->line << "\n";
            return refused->exitStatus;
        }
    }
    switch (window.Form_Load()) {
    case zentrik::frmProcess::LoadResult::Ready: break;
    case zentrik::frmProcess::LoadResult::NoCamera:
        std::cerr << "zentrik: " << camera.openFailure()
                  << "; name another source with --camera SOURCE\n";
        return 1;
    case zentrik::frmProcess::LoadResult::Failed: return 1;
    }
    if (stopped) {
        return 0;
    }
    if (options.record) {
        window.startRecording(*options.record, camera.source().describe());
    }
    window.show();
    if (options.timer) {
        window.cmdTimer->click();
    }
    return QApplication::exec();
}
