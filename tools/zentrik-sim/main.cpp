// zentrik-sim: a simulated robot, a camera and a controller in one process,
// for running and testing the Zentrik client without a robot. See --help.

#include <QCoreApplication>
#include <cstdio>

#include "platform/qt/StopSignals.h"
#include "tools/zentrik-sim/CameraServer.h"
#include "tools/zentrik-sim/ControllerServer.h"
#include "tools/zentrik-sim/Log.h"
#include "tools/zentrik-sim/Robot.h"
#include "tools/zentrik-sim/SceneRenderer.h"
#include "tools/zentrik-sim/SimOptions.h"
#include "zentrik/BuildInfo.h"

using namespace zentrik::sim;

namespace {

// The help text in ParseCommandLine() states these exit codes, so the two must change together.
constexpr int kExitCannotListen = 1;
constexpr int kExitBadOption = 2;

QString HostForUrl(const QHostAddress& address)
{
    // An IPv6 address contains colons, so it needs brackets to set it apart from the port: ::1
    // with port 3900 gives [::1]:3900.
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                               : address.toString();
}

// The client holds a target in its centre three bands, 29 px of its 160; a
// step that moves the target further makes it swing across them for ever.
void WarnOfOscillation(const SimOptions& options, const SceneRenderer& renderer)
{
    // With the defaults, 4 degrees * 160 px / 60 degrees = 10.7 px.
    const double stepPx = options.turnStepDeg * renderer.pixelsPerDegree();
    const double centreBandsPx = 29.0 * options.width / 160.0;
    // Both sides grow with the width, so only the ratio of step to field of view counts. At 60
    // degrees the limit is 10.875: a step of 10 passes and 11 gives the warning. The simulator
    // runs either way.
    if (stepPx >= centreBandsPx) {
        LogLine(
            QString(
                "warning: a turn step of %1 deg moves the target %2 px, not less than the %3 px "
                "of the centre three bands; a tracker will swing past the centre")
                .arg(options.turnStepDeg)
                .arg(stepPx, 0, 'f', 1)
                .arg(centreBandsPx, 0, 'f', 1));
    }
}

void ReportListenFailure(const QString& server, const QString& host, quint16 port,
                         const QString& portOption, QAbstractSocket::SocketError cause,
                         const QString& reason)
{
    // Suggests what to change according to the cause: the port if it is taken, the address if this
    // machine doesn't have it, otherwise both.
    const QString remedy = cause == QAbstractSocket::AddressInUseError
                               ? QString("pick another with %1 (0 for a free one)").arg(portOption)
                           : cause == QAbstractSocket::SocketAddressNotAvailableError
                               ? QString("--bind needs an address of this machine")
                               : QString("check %1 and --bind").arg(portOption);
    // Each arg() call fills the lowest numbers still open: server and host take %1 and %2, the
    // port %3, reason and remedy %4 and %5.
    LogLine(QString("cannot listen for the %1 on %2:%3: %4; %5")
                .arg(server, host)
                .arg(port)
                .arg(reason, remedy));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zentrik-sim");
    // Has to come before ParseCommandLine(), which puts the version into the --version text.
    QCoreApplication::setApplicationVersion(zentrik::build::kVersion);

    const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments());
    if (parsed.outcome == ParsedCommandLine::Outcome::PrintAndExit) {
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    }
    if (parsed.outcome == ParsedCommandLine::Outcome::Error) {
        LogLine(parsed.text);
        return kExitBadOption;
    }
    // Refers into `parsed`, which lives until main() returns and so outlasts the event loop.
    const SimOptions& options = parsed.options;

    // A failure here is only reported; the simulator still runs, but without a clean way to stop
    // it by signal.
    if (!zentrik::OnStopSignal([] { QCoreApplication::exit(0); })) {
        LogLine("cannot watch for SIGINT/SIGTERM (no pipe could be made); end it with SIGKILL");
    }

    // The heading starts at 0, so the starting relative bearing is also the target's fixed
    // bearing.
    Robot robot(options.startBearingDeg, options.turnStepDeg);
    SceneRenderer renderer(SceneSettingsFrom(options));
    WarnOfOscillation(options, renderer);
    // Declared ahead of the two servers that share it, as are the robot and renderer: locals are
    // destroyed in reverse order, so these outlive the servers.
    DescriptorPool descriptors;
    ControllerServer controller(robot, options, descriptors);
    CameraServer camera(robot, renderer, options, descriptors);

    const QString host = HostForUrl(options.bindAddress);
    QString error;
    // Both servers must be listening before anything goes to stdout, so a script that reads the
    // two lines can connect to either port.
    if (!controller.listen(options.bindAddress, options.controllerPort, &error)) {
        ReportListenFailure("controller", host, options.controllerPort, "--controller-port",
                            controller.listenError(), error);
        return kExitCannotListen;
    }
    if (!camera.listen(options.bindAddress, options.cameraPort, &error)) {
        ReportListenFailure("camera", host, options.cameraPort, "--camera-port",
                            camera.listenError(), error);
        return kExitCannotListen;
    }

    // Machine-readable, one line each, flushed at once: tests and scripts
    // wait for these to learn the ports that 0 picked.
    std::printf("controller %s:%u\n", qPrintable(host), unsigned(controller.port()));
    // Uses the port the server reports, not the option, which may be 0.
    std::printf("camera http://%s:%u/stream.mjpg\n", qPrintable(host), unsigned(camera.port()));
    // Stdout is block-buffered when it goes to a pipe, so without this a waiting script would see
    // nothing while the event loop runs.
    std::fflush(stdout);
    if (options.verbose) {
        LogLine(QString("target at %1 deg, turn step %2 deg, %3x%4 at %5 fps")
                    .arg(robot.targetRelativeBearingDeg())
                    .arg(options.turnStepDeg)
                    .arg(options.width)
                    .arg(options.height)
                    .arg(options.fps));
    }

    // Returns the value given to exit(), so a stop signal ends the program with status 0.
    return QCoreApplication::exec();
}
