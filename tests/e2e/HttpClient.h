#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <utility>

namespace zentrik::e2e {

// A plain HTTP client for the web view's tests: it sends the very bytes a
// test gives, and keeps what comes back as the event loop brings it, so that
// a stream can be read while it flows and a bad request sent as it stands.
class HttpClient {
public:
    // Connects, waiting at most the safety net; see connected().
    HttpClient(const QHostAddress& address, quint16 port);

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes);
    // Waits until the server has closed the connection; false on the
    // safety net.
    bool waitForClose();
    // Waits until `done(received())` holds; false on the safety net or the close.
    template <typename Done>
    bool waitFor(Done done);

    const QByteArray& received() const { return received_; }
    bool closed() const { return closed_; }
    QTcpSocket& socket() { return socket_; }

    // Of the answer received so far: its status (0 before the head), a
    // header (names compared without case), the body after the head.
    int status() const;
    QByteArray header(const QByteArray& name) const;
    QByteArray body() const;

private:
    bool waitUntil(const std::function<bool()>& done);

    QTcpSocket socket_;
    QByteArray received_;
    bool connected_ = false;
    bool closed_ = false;
};

template <typename Done>
bool HttpClient::waitFor(Done done)
{
    return waitUntil([&] { return done(received_); });
}

// A request as a browser sends it: the method, the target, Host, and any
// other header lines given (each "Name: value"), then the body.
QByteArray Request(const QByteArray& method, const QByteArray& target, const QByteArray& host,
                   const QList<QByteArray>& headers = {}, const QByteArray& body = {});

// The parts of a multipart/x-mixed-replace body received so far, whole.
QList<QByteArray> FrameParts(const QByteArray& body);
// The events of an event stream's body received so far, whole: name and data.
QList<std::pair<QByteArray, QByteArray>> StreamEvents(const QByteArray& body);

}  // namespace zentrik::e2e
