#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include "tools/zentrik-sim/ClientLimit.h"
#include "tools/zentrik-sim/Robot.h"
#include "tools/zentrik-sim/SimOptions.h"

namespace zentrik::sim {

// The robot's controller on TCP. Clients one after another or at once (up
// to ClientLimit::kMaxClients), all steer the same robot.
class ControllerServer final : public QObject {
    Q_OBJECT

public:
    ControllerServer(Robot& robot, const SimOptions& options, DescriptorPool& descriptors);

    // False, with a one-line reason in `error`, when the port cannot be had.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }
    QAbstractSocket::SocketError listenError() const { return server_.serverError(); }

private:
    void acceptClients();

    Robot& robot_;
    const SimOptions& options_;
    QTcpServer server_;
    ClientLimit limit_;
};

}  // namespace zentrik::sim
