/*
 * Accepts controller clients while limit_ allows and hands each admitted socket to a
 * ControllerConnection of its own, all sharing one robot_; the connection's destruction gives its
 * place back.
 */
#include "tools/zentrik-sim/ControllerServer.h"

#include "tools/zentrik-sim/ControllerConnection.h"

namespace zentrik::sim {

ControllerServer::ControllerServer(Robot& robot, const SimOptions& options,
                                   DescriptorPool& descriptors)
    : robot_(robot),
      options_(options),
      limit_(server_, "controller", descriptors, [this] { acceptClients(); })
{
    connect(&server_, &QTcpServer::newConnection, this, &ControllerServer::acceptClients);
}

bool ControllerServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (server_.listen(address, port)) {
        return true;
    }
    *error = server_.errorString();
    return false;
}

void ControllerServer::acceptClients()
{
    while (limit_.mayTake()) {
        QTcpSocket* socket = server_.nextPendingConnection();
        if (!socket) {
            break;
        }
        if (!limit_.admit()) {
            // A refused client is dropped without a reply. No ControllerConnection has taken its
            // socket over, so it is deleted here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Turns off Nagle's algorithm, so a short reply is not held back to be joined with the
        // next.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* connection = new ControllerConnection(socket, robot_, options_, this);
        connect(connection, &QObject::destroyed, this, [this] { limit_.release(); });
    }
}

}  // namespace zentrik::sim
