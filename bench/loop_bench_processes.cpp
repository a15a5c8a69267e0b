/*
 * Starts the simulator and the tracker as child processes and turns their standard output into
 * values. Both go through ChildProcess, which blocks on QProcess's waiting calls instead of an
 * event loop. SimRun reads lines until both addresses are known, and TrackerRun reads one JSON
 * line per cycle.
 */
#include "bench/loop_bench_processes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <csignal>
#include <stdexcept>

namespace zentrik::bench {

namespace {

// Limits the wait for a start, for new output and for the end after a kill.
constexpr int kSafetyMs = 30000;
constexpr int kStopMs = 3000;

}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments) : program_(program)
{
    // The child's errors go straight to this process's stderr, while its stdout stays piped for
    // readLine.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    if (!process_.waitForStarted(kSafetyMs)) {
        throw std::runtime_error("cannot start " + program.toStdString() + ": " +
                                 process_.errorString().toStdString());
    }
}

ChildProcess::~ChildProcess()
{
    // A process that has ended has process id 0, and a signal sent to 0 would reach this program's
    // own process group.
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(pid_t(process_.processId()), SIGINT);
    // The result is -1 for a crash as well as for a timeout, so the state decides whether a kill
    // is still needed.
    if (waitForExit(kStopMs) < 0 && process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kSafetyMs);
    }
}

QString ChildProcess::readLine()
{
    // Lines already buffered are returned even after the child has ended. The limit applies to
    // each wait, so output without a newline starts it again.
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kSafetyMs)) {
            throw std::runtime_error(program_.toStdString() +
                                     " ended or fell silent (exit status " +
                                     std::to_string(process_.exitCode()) + ")");
        }
    }
    // The loop ends only when a whole line is there, so the last character is its newline.
    return QString::fromUtf8(process_.readLine()).chopped(1);
}

int ChildProcess::waitForExit(int safetyMs)
{
    for (int waited = 0; process_.state() != QProcess::NotRunning; waited += 100) {
        if (waited >= safetyMs) {
            return -1;
        }
        process_.waitForFinished(100);
        // Output is thrown away here, so lines not read before this call are lost.
        process_.readAllStandardOutput();
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

SimRun::SimRun(const QStringList& arguments)
    : process(ZENTRIK_SIM_EXECUTABLE,
              QStringList{"--controller-port", "0", "--camera-port", "0"} + arguments)
{
    const QRegularExpression controllerLine(R"(^controller 127\.0\.0\.1:(\d+)$)");
    const QRegularExpression cameraLine(R"(^camera (http://\S+)$)");
    // The two lines may come in either order. Any other line before both have been seen is an
    // error.
    while (controllerPort == 0 || streamUrl.isEmpty()) {
        const QString line = process.readLine();
        if (const auto match = controllerLine.match(line); match.hasMatch()) {
            controllerPort = match.captured(1).toInt();
        } else if (const auto match = cameraLine.match(line); match.hasMatch()) {
            streamUrl = match.captured(1);
        } else {
            throw std::runtime_error("zentrik-sim printed an unexpected line: " +
                                     line.toStdString());
        }
    }
}

TrackerRun::TrackerRun(const QString& streamUrl, int controllerPort, long long cycles,
                       const QStringList& extra)
    : process_(
          ZENTRIK_TRACK_EXECUTABLE,
          QStringList{"--camera", streamUrl, "--controller",
                      QString("127.0.0.1:%1").arg(controllerPort), "--target", "200,40,40",
                      "--tolerance", "40", "--interval", "0", "--cycles", QString::number(cycles)} +
              extra)
{
}

double TrackerRun::nextCycle()
{
    const QString line = process_.readLine();
    const QJsonObject cycle = QJsonDocument::fromJson(line.toUtf8()).object();
    // Text that is not JSON gives an empty object, so this check catches it as well as an object
    // without the field.
    if (!cycle.contains("elapsed_s")) {
        throw std::runtime_error("zentrik-track printed an unexpected line: " + line.toStdString());
    }
    return cycle["elapsed_s"].toDouble();
}

}  // namespace zentrik::bench
