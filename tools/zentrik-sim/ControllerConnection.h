#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

#include "tools/zentrik-sim/CommandScanner.h"
#include "tools/zentrik-sim/Robot.h"
#include "tools/zentrik-sim/SimOptions.h"

namespace zentrik::sim {

// One client of the controller: turns the robot for each command it sends
// and answers each with one line, "OK TL heading -4.0\n", the heading being
// the one after the turn. The robot turns when the command arrives; the
// reply may be held back, split or left out, as the options say, to show
// a client how a slow or odd controller behaves. Replies go out in the order
// of the commands, each one's delay starting when the one before is out.
class ControllerConnection final : public QObject {
    Q_OBJECT

public:
    // Takes `socket` over; deletes itself when the client disconnects.
    ControllerConnection(QTcpSocket* socket, Robot& robot, const SimOptions& options,
                         QObject* parent);

private:
    // A write, or the close, after a pause.
    struct Step {
        int waitMs = 0;
        QByteArray bytes;
        bool close = false;
    };

    // A client may send commands and never read the replies; it is closed
    // once more than this waits for it, so that it cannot take the
    // simulator's memory.
    static constexpr qint64 kMaxUnsentBytes = qint64(1) << 20;

    void readCommands();
    void carryOut(Turn turn);
    void queue(Step step);
    void runDueSteps();
    bool closedForNotReading();

    QTcpSocket* socket_;
    Robot& robot_;
    const SimOptions& options_;
    QString peer_;
    CommandScanner scanner_;
    std::deque<Step> steps_;
    QTimer stepTimer_;
    qint64 queuedBytes_ = 0;  // of the replies in steps_
    int commands_ = 0;
    bool closing_ = false;  // the last command it serves has come
};

}  // namespace zentrik::sim
