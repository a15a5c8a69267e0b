#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>

namespace zentrik::sim {

// The descriptors the process may still open, shared by both servers: a
// client that leaves either frees one for both.
class DescriptorPool final : public QObject {
    Q_OBJECT

public:
    void release() { emit freed(); }

signals:
    void freed();
};

// Keeps one server up under load, since it listens on the network with
// --bind: it serves at most kMaxClients clients at once and refuses more,
// and near the process's limit of open files it takes no new connection
// until a descriptor is free again. At the limit itself Qt would retry the
// failing accept in a loop, or stop listening for good; here a connection
// the kernel completed waits in Qt's queue of one, which stops Qt accepting
// more. Each limit is logged once.
class ClientLimit final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxClients = 64;

    // `takePending` takes the server's pending connections; it is called
    // again once there is room for them.
    ClientLimit(QTcpServer& server, QString serverName, DescriptorPool& pool,
                std::function<void()> takePending);

    // Whether a pending connection may be taken now.
    bool mayTake();

    // A new client: true when it may be served (release() it when it has
    // gone); false at the limit, and the caller refuses it.
    bool admit();
    void release();

private:
    void lookAgain();

    QTcpServer& server_;
    const QString name_;
    DescriptorPool& pool_;
    const std::function<void()> takePending_;
    int clients_ = 0;
    bool waiting_ = false;  // for a descriptor, with a connection pending
    // Looks again now and then while waiting: a descriptor may be freed by
    // other means than a client leaving.
    QTimer retry_;
};

}  // namespace zentrik::sim
