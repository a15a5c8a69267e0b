#pragma once

#include <QObject>
#include <QTcpSocket>

#include "platform/SocketControl.h"

namespace zentrik {

// The socket control over QTcpSocket: a TCP client whose events arrive on the
// thread that owns it, from its event loop.
class QtSocketControl final : public QObject, public SocketControl {
    Q_OBJECT

public:
    explicit QtSocketControl(QObject* parent = nullptr);
    ~QtSocketControl() override;

    void setProtocol(std::int32_t protocol) override;
    void setRemoteHost(const std::string& host) override;
    std::string remoteHost() const override;
    void setRemotePort(std::int32_t port) override;
    std::int32_t remotePort() const override;
    void Connect() override;
    void sendData(const std::string& text) override;
    std::string GetData() override;
    // GetData bounded: of more than `newest` bytes at hand, the older ones
    // are discarded unread, so that a flood costs no copy of itself; and
    // what has reached the connection meanwhile is taken in too (amid a
    // flood, what follows within 20 ms), up to 32 MiB. The rest may start
    // inside a UTF-8 character.
    struct Newest {
        std::string bytes;
        std::uint64_t discarded = 0;  // bytes before `bytes`
    };
    Newest GetNewestData(std::size_t newest);
    void Close() override;

    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    std::string endpoint() const;
    // How much of `text` went straight to the socket, past Qt's buffer.
    std::size_t sentDirectly(const std::string& text);
    // Reports a failure or the peer's close from the event loop, unless the
    // connection it belongs to has been closed since.
    void deliverLater(std::function<void()> event);
    bool watchedStateIsReset() const;
    void releaseWatch();

    QTcpSocket socket_;
    std::string host_;
    std::int32_t port_ = 0;
    // Counts Close() calls, so that news of a closed connection is dropped.
    quint64 generation_ = 0;
    // How the controller ended the connection (known at once, for the
    // message of a later send, even before the event reporting it is
    // delivered). A reset is reported as an error event.
    enum class PeerEnding { None, Closed, Reset };
    PeerEnding peerEnding_ = PeerEnding::None;
    // A second descriptor of the connected socket: Qt closes its own before
    // it reports the peer's close, and this keeps the connection's state
    // readable until then.
    int watch_ = -1;
};

}  // namespace zentrik
