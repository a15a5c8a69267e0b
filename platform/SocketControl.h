#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zentrik {

// HOST:PORT for messages; an IPv6 address in brackets, "[::1]:3900", so
// that its colons do not run into the port's.
inline std::string EndpointText(const std::string& host, std::int32_t port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The socket control as the robot link drives it: one method per member of
// the control's automation interface, the dispatch id noted on each, and its
// events as callbacks.
//
// Events are delivered on the thread that owns the control (the window's),
// from its event loop, never from inside one of these calls. A failing call
// throws ControlError naming the operation and the cause.
class SocketControl {
public:
    struct Events {
        std::function<void()> connected;                           // Connect
        std::function<void(std::int32_t bytesTotal)> dataArrival;  // DataArrival
        // A failure reported after a call returned (a refused or timed-out
        // connection, a broken link). The link has no handler for these; the
        // program only writes them to stderr.
        std::function<void(const std::string& message)> error;
        // The peer closed the connection.
        std::function<void()> closed;
    };

    virtual ~SocketControl() = default;

    void setEvents(Events events) { events_ = std::move(events); }

    // 3: the protocol; 0 is a TCP client connection, the only one supported.
    virtual void setProtocol(std::int32_t protocol) = 0;

    // 10: the controller's host name or address, kept exactly as given.
    virtual void setRemoteHost(const std::string& host) = 0;
    virtual std::string remoteHost() const = 0;

    // 1: the controller's TCP port.
    virtual void setRemotePort(std::int32_t port) = 0;
    virtual std::int32_t remotePort() const = 0;

    // 64: starts connecting to the remote host and port and returns at once;
    // the connected event reports success.
    virtual void Connect() = 0;

    // 67: sends the text as the data of one send, at once. Throws when the
    // link is not connected.
    virtual void sendData(const std::string& text) = 0;

    // 68: all the bytes that have arrived and not been read yet.
    virtual std::string GetData() = 0;

    // 70: closes the connection, whatever state it is in.
    virtual void Close() = 0;

protected:
    const Events& events() const { return events_; }

private:
    Events events_;
};

}  // namespace zentrik
