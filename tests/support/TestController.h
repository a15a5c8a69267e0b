#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace zentrik::testing {

// A robot controller for tests: a real TCP server on 127.0.0.1 (a free
// port), on the test's thread, so it answers while the window waits inside
// its own event handling. It keeps every byte it receives and, when a reply
// is set, answers each complete 10-byte command with it.
class TestController final : public QObject {
    Q_OBJECT

public:
    TestController();

    quint16 port() const { return server_.serverPort(); }

    // The reply to each command; empty to answer nothing.
    void setAutoReply(const QByteArray& reply) { autoReply_ = reply; }

    // Called as each complete command arrives (numbered from 1), before the
    // reply goes out.
    std::function<void(int command)> onCommand;

    QByteArray received() const { return received_; }
    int connections() const { return connections_; }
    int commands() const { return int(received_.size() / 10); }

    // Writes to the newest client at once; false when there is none.
    bool send(const QByteArray& data);
    // Closes the newest client's connection from the controller's side.
    void dropClient();
    // Resets it instead (a TCP RST, as from a controller that dies with
    // bytes unread).
    void resetClient();
    bool hasClient() const
    {
        return !client_.isNull() && client_->state() == QAbstractSocket::ConnectedState;
    }

private:
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QByteArray received_;
    QByteArray autoReply_;
    int pending_ = 0;  // bytes of a command not yet answered
    int connections_ = 0;
};

// Runs `action` once, from the event loop, as soon as `condition` holds
// (polled every few milliseconds). For steps that must happen while the test
// itself is blocked inside a handler, such as a click that waits for a reply.
void WhenThen(std::function<bool()> condition, std::function<void()> action);

}  // namespace zentrik::testing
