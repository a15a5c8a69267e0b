// zentrik: the operator's window. Steers a robot towards a coloured target
// seen by a camera, over a TCP link to the robot's controller.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <iostream>

#include "platform/opencv/OpenCvCameraControl.h"
#include "platform/qt/StopSignals.h"
#include "window/frmProcess.h"
#include "zentrik/BuildInfo.h"

namespace {

struct Options {
    QCommandLineOption camera{
        "camera",
        "Where frames come from: a device index or /dev/videoN, a video file, "
        "an image sequence such as frames/%03d.png, or an http, https or rtsp "
        "stream URL. Default: the first V4L2 camera.",
        "SOURCE"};
    QCommandLineOption host{"host",
                            "The robot controller's host name or address; given, the host "
                            "prompt is not shown.",
                            "HOST"};
    QCommandLineOption port{"port", "The robot controller's TCP port (default 3900).", "N", "3900"};
};

void Describe(QCommandLineParser& parser, Options& options)
{
    parser.setApplicationDescription(
        "Steers a mobile robot towards a coloured target seen by a camera: each cycle grabs a "
        "frame, finds the pixels near the target colour and sends a turn command to the robot's "
        "controller over TCP.\n\nAt start-up it asks for the controller's host; an empty answer "
        "means localhost.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.camera);
    parser.addOption(options.host);
    parser.addOption(options.port);
}

// --help and --version must work without a display, so they are answered
// before the window system is touched.
bool AnswersWithoutWindow(int argc, char** argv, int& status)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    Options options;
    Describe(parser, options);
    parser.parse(arguments);  // errors are reported once the application exists
    if (parser.isSet("help") || parser.isSet("help-all")) {
        // Without an application object the parser cannot know our name.
        QString help = parser.helpText();
        help.replace("<executable_name>", "zentrik");
        std::fputs(qPrintable(help), stdout);
        status = 0;
        return true;
    }
    if (parser.isSet("version")) {
        std::printf("zentrik %s\n", zentrik::build::kVersion);
        status = 0;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName("zentrik");
    QCoreApplication::setApplicationVersion(zentrik::build::kVersion);
    if (int status = 0; AnswersWithoutWindow(argc, argv, status)) {
        return status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Zentrik");

    QCommandLineParser parser;
    Options options;
    Describe(parser, options);
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        QString problem = parser.errorText().isEmpty()
                              ? "unexpected argument " + parser.positionalArguments().first()
                              : parser.errorText();
        if (problem.endsWith('.')) {
            problem.chop(1);
        }
        std::cerr << "zentrik: " << problem.toStdString() << "; see zentrik --help\n";
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(options.port).toInt(&portOk);
    if (!portOk || port < 1 || port > 65535) {
        std::cerr << "zentrik: --port takes a TCP port from 1 to 65535, not '"
                  << parser.value(options.port).toStdString() << "'\n";
        return 2;
    }

    zentrik::OpenCvCameraControl camera(
        zentrik::CameraSource::parse(parser.value(options.camera).toStdString()));
    zentrik::frmProcess::Options windowOptions;
    windowOptions.controllerPort = port;
    if (parser.isSet(options.host)) {
        windowOptions.inputBox = [host = parser.value(options.host).toStdString()](auto&&...) {
            return host;
        };
    }
    zentrik::frmProcess window(camera, camera.liveView(), windowOptions);
    // Ctrl-C and SIGTERM end the program as closing the window does, so that
    // everything is torn down in order: the camera gets its controls back.
    bool stopped = false;
    zentrik::OnStopSignal([&stopped] {
        stopped = true;
        QApplication::closeAllWindows();
    });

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
    window.show();
    return QApplication::exec();
}
