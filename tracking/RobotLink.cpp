#include "platform/SocketControl.h"
#include "tracking/modImageProcess.h"
#include "zentrik/BuildInfo.h"

namespace zentrik::modImageProcess {

void ConnectToRobot(SocketControl& winsock, const InputBox& inputBox, std::int32_t port)
{
    winsock.setProtocol(0);  // a TCP client connection
    const std::string answer = inputBox("Enter the remote host IP address", "IP Address",
                                        std::string("localhost ") + build::kControllerAddress);
    // Taken as typed: the operator may mean a name with any characters.
    winsock.setRemoteHost(answer);
    if (winsock.remoteHost().empty()) {
        winsock.setRemoteHost("localhost");
    }
    winsock.setRemotePort(port);
    winsock.Connect();
}

void SendRobotCommand(SocketControl& winsock, const std::string& command)
{
    winsock.sendData(command);
}

}  // namespace zentrik::modImageProcess
