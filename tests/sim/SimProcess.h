#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <functional>

namespace zentrik::simtest {

// A safety net for every wait on the simulator; never what a test checks.
inline constexpr int kSafetyMs = 20000;

// The built zentrik-sim, running on free ports (it picks them, given 0).
class SimProcess {
public:
    // Starts it with `arguments` after "--controller-port 0 --camera-port 0"
    // and waits for the two lines that name the ports. `inChild`, when
    // given, runs in the child before the program starts (to lower a limit).
    explicit SimProcess(const QStringList& arguments = {},
                        const std::function<void()>& inChild = {});
    ~SimProcess();

    // Empty once both ports are known; otherwise what went wrong.
    QString failure() const { return failure_; }

    quint16 controllerPort() const { return controllerPort_; }
    quint16 cameraPort() const { return cameraPort_; }
    QString streamUrl() const { return streamUrl_; }
    qint64 pid() const { return process_.processId(); }

    // Sends `signal` and waits for the end; the exit code, or -1 when it
    // crashed or did not end.
    int stop(int signal);

    // Its stderr so far (pumps nothing: read it after the event loop ran).
    QString errorOutput();

private:
    QProcess process_;
    QByteArray errors_;
    QString failure_;
    quint16 controllerPort_ = 0;
    quint16 cameraPort_ = 0;
    QString streamUrl_;
};

struct FinishedRun {
    bool ended = false;  // on its own, without crashing
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs zentrik-sim with `arguments` to its end, for runs that must end by
// themselves.
FinishedRun runToEnd(const QStringList& arguments);

// Connects to the controller; false when the connection fails.
bool connectToController(QTcpSocket& socket, quint16 port);

// Reads until `count` reply lines (without their '\n') have come, the peer
// closes, or the safety net; fewer lines than asked for when it stops early.
QStringList readReplyLines(QTcpSocket& socket, int count);

// Reads everything until the peer closes; `closed` says whether it did.
QByteArray readUntilClosed(QTcpSocket& socket, bool* closed);

// The camera's /snapshot.jpg: the JPEG alone, empty on any failure.
QByteArray fetchSnapshot(quint16 cameraPort);

}  // namespace zentrik::simtest
