/*
 * Runs the tracker executable as a child process and sorts its output while a test waits. Standard
 * output is cut into lines: a JSON object becomes a cycle with its arrival time, anything else
 * goes to malformed_. Standard error is gathered unparsed. The slots doing this run as the event
 * loop turns, so the cycles grow during the waits, and waitForEnd() collects what is left.
 */
#include "tests/e2e/TrackProcess.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

namespace zentrik::e2e {

TrackProcess::TrackProcess(const QStringList& arguments, const std::function<void()>& inChild)
{
    if (inChild) {
        process_.setChildProcessModifier(inChild);
    }
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { takeOutput(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ += process_.readAllStandardError(); });
    // The clock starts before the process, so arrival times include its start-up.
    started_.start();
    process_.start(ZENTRIK_TRACK_EXECUTABLE, arguments);
    if (!process_.waitForStarted(kSafetyMs)) {
        qFatal("cannot start %s: %s", ZENTRIK_TRACK_EXECUTABLE, qPrintable(process_.errorString()));
    }
}

TrackProcess::~TrackProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kSafetyMs);
    }
}

void TrackProcess::takeOutput()
{
    const QByteArray received = process_.readAllStandardOutput();
    allOutput_ += received;
    pendingOutput_ += received;
    qsizetype end = 0;
    // A read can end mid-line: after {"a":1}\n{"b" one cycle is added and {"b" stays in
    // pendingOutput_ for the next read.
    while ((end = pendingOutput_.indexOf('\n')) >= 0) {
        const QByteArray line = pendingOutput_.left(end);
        pendingOutput_.remove(0, end + 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            cycles_ << document.object();
            arrivalsMs_ << started_.elapsed();
        } else {
            malformed_ << QString::fromUtf8(line);
        }
    }
}

bool TrackProcess::waitForCycles(int count)
{
    // The process ending also stops the wait, so a run that dies early fails without using up
    // kSafetyMs.
    return QTest::qWaitFor(
               [&] { return cycles_.size() >= count || process_.state() == QProcess::NotRunning; },
               kSafetyMs) &&
           cycles_.size() >= count;
}

void TrackProcess::sendSignal(int signal)
{
    ::kill(pid_t(process_.processId()), signal);
}

bool TrackProcess::waitForEnd(int safetyMs)
{
    const bool ended =
        QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, safetyMs);
    if (!ended) {
        process_.kill();
        process_.waitForFinished(kSafetyMs);
    }
    takeOutput();
    errors_ += process_.readAllStandardError();
    // A last line without its newline counts as malformed, even if it would parse as an object.
    if (!pendingOutput_.isEmpty()) {
        malformed_ << QString::fromUtf8(pendingOutput_);
        pendingOutput_.clear();
    }
    // Any exit code passes; a crash or a timeout gives false.
    return ended && process_.exitStatus() == QProcess::NormalExit;
}

QStringList TrackProcess::errorLines() const
{
    return QString::fromLocal8Bit(errors_).split('\n', Qt::SkipEmptyParts);
}

QString TrackProcess::transcript() const
{
    return "stdout:\n" + QString::fromUtf8(allOutput_) + "stderr:\n" +
           QString::fromLocal8Bit(errors_);
}

QStringList linkArguments(const QString& streamUrl, quint16 controllerPort)
{
    return {"--camera", streamUrl, "--controller", QString("127.0.0.1:%1").arg(controllerPort)};
}

quint16 closedPort()
{
    // Port 0 lets the system pick a free port; the server's destructor closes it on return,
    // leaving the number unused unless another process takes it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace zentrik::e2e
