#include "tools/zentrik-sim/ControllerServer.h"

#include "tools/zentrik-sim/ControllerConnection.h"

namespace zentrik::sim {

ControllerServer::ControllerServer(Robot& robot, const SimOptions& options)
    : robot_(robot), options_(options)
{
    connect(&server_, &QTcpServer::newConnection, this, &ControllerServer::acceptClients);
}

bool ControllerServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (server_.listen(address, port))
        return true;
    *error = server_.errorString();
    return false;
}

void ControllerServer::acceptClients()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new ControllerConnection(socket, robot_, options_, this);
    }
}

}  // namespace zentrik::sim
