/*
 * Drives the simulator executable from tests as a separate process and talks to it over loopback
 * TCP. A SimProcess starts it and reads stdout until both port lines are parsed; tests pass those
 * ports to connectToController() and fetchSnapshot(). Failures come back as values (a failure
 * text, false, an empty result, -1), so callers check them before going on. Waits are bounded by
 * kSafetyMs, and the read loops share one deadline across their rounds instead of restarting it.
 */
#include "tests/sim/SimProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <csignal>

namespace zentrik::simtest {

namespace {

// Rounds an expired deadline up to 1 ms, so the Qt wait gets a positive timeout; a negative one
// would mean waiting without limit.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

}  // namespace

SimProcess::SimProcess(const QStringList& arguments, const std::function<void()>& inChild)
{
    if (inChild) {
        process_.setChildProcessModifier(inChild);
    }
    process_.start(ZENTRIK_SIM_EXECUTABLE,
                   QStringList{"--controller-port", "0", "--camera-port", "0"} + arguments);
    if (!process_.waitForStarted(kSafetyMs)) {
        failure_ = "cannot start " ZENTRIK_SIM_EXECUTABLE ": " + process_.errorString();
        return;
    }
    const QRegularExpression controllerLine(R"(^controller 127\.0\.0\.1:(\d+)$)");
    const QRegularExpression cameraLine(R"(^camera (http://127\.0\.0\.1:(\d+)/stream\.mjpg)$)");
    const QDeadlineTimer deadline(kSafetyMs);
    while (controllerPort_ == 0 || cameraPort_ == 0) {
        // Buffered lines are checked first, because waitForReadyRead() waits for new data and
        // could sit out the deadline over a line already received.
        if (!process_.canReadLine() && !process_.waitForReadyRead(remainingMs(deadline))) {
            failure_ = "no port lines; stderr: " + errorOutput();
            return;
        }
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine()).chopped(1);
            if (const auto match = controllerLine.match(line); match.hasMatch()) {
                controllerPort_ = match.captured(1).toUShort();
            } else if (const auto match = cameraLine.match(line); match.hasMatch()) {
                streamUrl_ = match.captured(1);
                cameraPort_ = match.captured(2).toUShort();
            } else {
                failure_ = "unexpected line on stdout: " + line;
                return;
            }
        }
    }
}

SimProcess::~SimProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kSafetyMs);
    }
}

QString SimProcess::errorOutput()
{
    // Reading empties QProcess's buffer, so the bytes are kept in errors_ and a second call still
    // returns the earlier text.
    errors_ += process_.readAllStandardError();
    return QString::fromLocal8Bit(errors_);
}

int SimProcess::stop(int signal)
{
    ::kill(process_.processId(), signal);
    // A process that dies of the signal reports CrashExit and gives -1; a real exit code needs a
    // program that handles the signal and exits.
    if (!process_.waitForFinished(kSafetyMs) || process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

FinishedRun runToEnd(const QStringList& arguments)
{
    QProcess process;
    process.start(ZENTRIK_SIM_EXECUTABLE, arguments);
    FinishedRun run;
    // A failed start also lands here; the result then keeps its defaults, ended false and exitCode
    // -1.
    if (!process.waitForFinished(kSafetyMs)) {
        process.kill();
        process.waitForFinished(kSafetyMs);
        return run;
    }
    run.ended = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

bool connectToController(QTcpSocket& socket, quint16 port)
{
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(kSafetyMs))
        return false;
    // Each write its own segment, so that the simulator sees the pieces.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

QStringList readReplyLines(QTcpSocket& socket, int count)
{
    QStringList lines;
    const QDeadlineTimer deadline(kSafetyMs);
    while (lines.size() < count) {
        if (socket.canReadLine()) {
            lines << QString::fromLatin1(socket.readLine()).chopped(1);
            continue;
        }
        // Checked after the buffered lines, so replies that came before the peer closed are still
        // returned.
        if (socket.state() != QAbstractSocket::ConnectedState ||
            !socket.waitForReadyRead(remainingMs(deadline)))
            break;
    }
    return lines;
}

QByteArray readUntilClosed(QTcpSocket& socket, bool* closed)
{
    QByteArray received;
    const QDeadlineTimer deadline(kSafetyMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(remainingMs(deadline));
        received += socket.readAll();
    }
    // Picks up bytes still buffered when the loop ended, for instance those that came together
    // with the close.
    received += socket.readAll();
    *closed = socket.state() != QAbstractSocket::ConnectedState;
    return received;
}

QByteArray fetchSnapshot(quint16 cameraPort)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", cameraPort);
    if (!socket.waitForConnected(kSafetyMs))
        return {};
    socket.write("GET /snapshot.jpg HTTP/1.0\r\n\r\n");
    bool closed = false;
    const QByteArray response = readUntilClosed(socket, &closed);
    const qsizetype bodyStart = response.indexOf("\r\n\r\n");
    // The close marks the end of the body here, so a response without it may be cut short and is
    // dropped.
    if (!closed || !response.startsWith("HTTP/1.0 200 ") || bodyStart < 0)
        return {};
    return response.sliced(bodyStart + 4);
}

}  // namespace zentrik::simtest
