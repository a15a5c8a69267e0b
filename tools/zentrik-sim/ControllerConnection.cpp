/*
 * Runs one controller client: its bytes go through scanner_, each turn carried out moves the robot
 * at once, and the replies leave later through a queue of timed steps. readCommands passes turns
 * to carryOut, which adds steps with queue; runDueSteps arms the single-shot timer for the front
 * step, and the timeout performs that step and arms the next. Once closing_ is set no further
 * command is carried out, though steps already queued still go out unless the client was cut off
 * for unread replies.
 */
#include "tools/zentrik-sim/ControllerConnection.h"

#include "tools/zentrik-sim/Log.h"

namespace zentrik::sim {

ControllerConnection::ControllerConnection(QTcpSocket* socket, Robot& robot,
                                           const SimOptions& options, QObject* parent)
    : QObject(parent),
      socket_(socket),
      robot_(robot),
      options_(options),
      peer_(QString("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()))
{
    socket_->setParent(this);
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);  // a delay is never cut short
    connect(&stepTimer_, &QTimer::timeout, this, [this] {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        queuedBytes_ -= step.bytes.size();
        if (step.close) {
            socket_->disconnectFromHost();  // after what is still to be written
        } else {
            socket_->write(step.bytes);
        }
        runDueSteps();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &ControllerConnection::readCommands);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (options_.verbose) {
            LogLine(
                QString("controller: %1 disconnected after %2 commands").arg(peer_).arg(commands_));
        }
        deleteLater();
    });
    if (options_.verbose) {
        LogLine(QString("controller: %1 connected").arg(peer_));
    }
    // Bytes may have come before the signal was connected.
    if (socket_->bytesAvailable() > 0) {
        // Queued, so the first commands run only after the constructor and the code that called it
        // have finished.
        QMetaObject::invokeMethod(this, &ControllerConnection::readCommands, Qt::QueuedConnection);
    }
}

void ControllerConnection::readCommands()
{
    // Read even while closing, so that input does not pile up in the socket's buffer.
    const QByteArray bytes = socket_->readAll();
    if (closing_) {
        return;
    }
    const CommandScanner::Result found = scanner_.feed(bytes);
    if (options_.verbose && !found.ignored.isEmpty()) {
        LogLine(QString("controller: %1 sent %2 bytes that are no command, ignored: \"%3\"")
                    .arg(peer_)
                    .arg(found.ignored.size())
                    .arg(PrintableBytes(found.ignored)));
    }
    for (const Turn turn : found.turns) {
        if (closing_) {
            break;
        }
        carryOut(turn);
    }
    if (!closing_) {
        closedForNotReading();
    }
}

void ControllerConnection::carryOut(Turn turn)
{
    robot_.turn(turn);
    ++commands_;
    const QByteArray reply = QString("OK %1 heading %2\n")
                                 .arg(TurnName(turn))
                                 .arg(robot_.headingDeg(), 0, 'f', 1)
                                 .toLatin1();
    if (options_.verbose) {
        LogLine(QString("controller: %1 command %2 %3: heading %4, target at %5 deg%6")
                    .arg(peer_)
                    .arg(commands_)
                    .arg(TurnName(turn))
                    .arg(robot_.headingDeg(), 0, 'f', 1)
                    .arg(robot_.targetRelativeBearingDeg(), 0, 'f', 1)
                    .arg(options_.noReply ? ", no reply" : ""));
    }
    if (!options_.noReply) {
        if (options_.splitReply) {
            // "OK TL heading -4.0\n" is 19 bytes, so half is 9: first "OK TL hea" goes out, then
            // after the pause "ding -4.0\n".
            const qsizetype half = reply.size() / 2;
            queue({options_.replyDelayMs, reply.first(half), false});
            queue({options_.splitPauseMs, reply.sliced(half), false});
        } else {
            queue({options_.replyDelayMs, reply, false});
        }
    }
    // With closeAfter at 3, the third command's reply is queued before the close, and turns found
    // after it in the same read are dropped. A value of 0 sets no limit.
    if (options_.closeAfter > 0 && commands_ == options_.closeAfter) {
        closing_ = true;
        queue({0, {}, true});
    }
}

void ControllerConnection::queue(Step step)
{
    queuedBytes_ += step.bytes.size();
    steps_.push_back(std::move(step));
    runDueSteps();
}

bool ControllerConnection::closedForNotReading()
{
    // Replies not yet handed to the socket, or not yet taken by the client.
    if (queuedBytes_ + socket_->bytesToWrite() <= kMaxUnsentBytes) {
        return false;
    }
    LogOnce("controller unread replies",
            QString("controller: %1 sent commands without reading the replies until more than "
                    "1 MiB of them waited; closed it (logged once, for the first such client)")
                .arg(peer_));
    // Set before abort, which can emit disconnected at once; that handler's deleteLater is
    // deferred, so this object is still there for the return.
    closing_ = true;
    steps_.clear();
    queuedBytes_ = 0;
    stepTimer_.stop();
    socket_->abort();  // what waits to be written goes too
    return true;
}

// Only one step waits at a time. With a reply delay of 100 ms and unsplit replies, two commands
// that arrive together are answered after about 100 and 200 ms.
void ControllerConnection::runDueSteps()
{
    if (stepTimer_.isActive() || steps_.empty()) {
        return;
    }
    // Also when the wait is 0: going through the timer keeps the order of
    // steps that are queued while one is running.
    stepTimer_.start(steps_.front().waitMs);
}

}  // namespace zentrik::sim
