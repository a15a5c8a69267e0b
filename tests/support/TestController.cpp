/*
 * Plays the robot controller's end of a TCP connection and runs steps while a test is blocked.
 * Once constructed it listens; a new connection becomes the newest client, and its bytes are
 * collected, cut into 10-byte commands and answered. Signals drive all of this, so the test's
 * thread must keep its event loop turning, if only in a nested wait.
 */
#include "tests/support/TestController.h"

#include <sys/socket.h>

#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>

namespace zentrik::testing {

TestController::TestController()
{
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("test controller: cannot listen on 127.0.0.1: " +
                                 server_.errorString().toStdString());
    }
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            client_ = socket;
            pending_ = 0;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray data = socket->readAll();
                received_ += data;
                pending_ += int(data.size());
                while (pending_ >= 10) {
                    pending_ -= 10;
                    if (onCommand) {
                        // Bytes may arrive in any split: 25 at once leave pending_ at 15, then 5,
                        // so the numbers are (25 - 15) / 10 = 1 and (25 - 5) / 10 = 2.
                        onCommand(int(received_.size() - pending_) / 10);
                    }
                    if (!autoReply_.isEmpty()) {
                        socket->write(autoReply_);
                        socket->flush();
                    }
                }
            });
        }
    });
}

bool TestController::send(const QByteArray& data)
{
    if (!hasClient()) {
        return false;
    }
    client_->write(data);
    client_->flush();
    return true;
}

void TestController::dropClient()
{
    if (client_) {
        client_->disconnectFromHost();
    }
}

void TestController::resetClient()
{
    if (client_) {
        // Lingering for 0 seconds turns the close into a reset, so it must be set before abort()
        // closes the socket.
        const linger abrupt{1, 0};
        ::setsockopt(int(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt,
                     sizeof abrupt);
        client_->abort();
    }
}

void WhenThen(std::function<bool()> condition, std::function<void()> action)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, condition = std::move(condition), action = std::move(action)] {
                         if (!condition()) {
                             return;
                         }
                         // Stopped first, because an action that turns the event loop would let
                         // the timer fire again and run it twice.
                         poll->stop();
                         poll->deleteLater();
                         action();
                     });
    poll->start();
}

}  // namespace zentrik::testing
