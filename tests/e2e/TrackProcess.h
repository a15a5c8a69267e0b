#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace zentrik::e2e {

// A safety net for every wait on a program under test; never what a test
// checks. Generous: the machines are shared and a start-up can be slow.
inline constexpr int kSafetyMs = 60000;

// The built zentrik-track, run as a user runs it. Its output is read from
// the event loop, so a test may serve its camera or controller on its own
// thread meanwhile; every wait below runs that loop.
class TrackProcess {
public:
    // `inChild`, when given, runs in the child before the program starts (to
    // lower a limit).
    explicit TrackProcess(const QStringList& arguments, const std::function<void()>& inChild = {});
    ~TrackProcess();

    TrackProcess(const TrackProcess&) = delete;
    TrackProcess& operator=(const TrackProcess&) = delete;

    // The JSON objects printed so far, one per completed cycle.
    const QList<QJsonObject>& cycles() const { return cycles_; }
    // When each cycle's line came, in ms since the start; read while waiting
    // (waitForCycles), as the lines come.
    const QList<qint64>& arrivalsMs() const { return arrivalsMs_; }
    // Lines on stdout that are not a JSON object, and once it has ended any
    // unfinished last line: a cycle's report cut or mangled.
    const QStringList& malformedLines() const { return malformed_; }

    // False when `count` cycles did not come before it ended or the safety net.
    bool waitForCycles(int count);
    void sendSignal(int signal);
    // True once it has ended by itself (exit, not a crash) within the
    // safety net; otherwise it is killed and false comes back.
    bool waitForEnd(int safetyMs = kSafetyMs);

    int exitCode() const { return process_.exitCode(); }
    qint64 processId() const { return process_.processId(); }
    // stderr's lines, without empty ones; complete once it has ended.
    QStringList errorLines() const;
    // Everything it printed, for failure messages.
    QString transcript() const;

private:
    void takeOutput();

    QProcess process_;
    QByteArray pendingOutput_;
    QByteArray allOutput_;
    QByteArray errors_;
    QList<QJsonObject> cycles_;
    QList<qint64> arrivalsMs_;
    QElapsedTimer started_;
    QStringList malformed_;
};

// The arguments that point zentrik-track at a camera stream and a controller
// on loopback.
QStringList linkArguments(const QString& streamUrl, quint16 controllerPort);

// A loopback port nothing listens on (something did a moment ago).
quint16 closedPort();

}  // namespace zentrik::e2e
