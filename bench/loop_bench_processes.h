#pragma once

// The project's programs as child processes for the loop's benchmarks:
// zentrik-sim on free ports and zentrik-track, read line by line without
// an event loop.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zentrik::bench {

class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments);
    // Stops it with SIGINT, and kills it when that has not ended it soon.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of stdout without its end; throws when it ends first or
    // nothing comes within the safety net.
    QString readLine();
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Waits for it to end by itself, draining its stdout; the exit status,
    // or -1 when it crashed or has not ended within the safety net.
    int waitForExit(int safetyMs);

private:
    QString program_;
    QProcess process_;
};

// zentrik-sim with `arguments` after the free ports it is asked to pick.
struct SimRun {
    explicit SimRun(const QStringList& arguments);

    ChildProcess process;
    QString streamUrl;
    int controllerPort = 0;
};

// zentrik-track on `streamUrl` and the controller on loopback, tracking the
// colour the benchmark frames and the simulator show, with no pause
// between cycles, for `cycles` cycles: it ends by itself after the last.
// `extra` options follow the others.
class TrackerRun {
public:
    TrackerRun(const QString& streamUrl, int controllerPort, long long cycles,
               const QStringList& extra = {});

    // Waits for the next cycle's line; returns its elapsed_s.
    double nextCycle();
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
};

}  // namespace zentrik::bench
