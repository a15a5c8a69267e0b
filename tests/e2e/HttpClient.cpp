/*
 * Holds the client end of a raw HTTP exchange and takes apart what has come in. Two socket slots
 * append to received_ and set closed_ as the waits turn the event loop, so a test alternates
 * between sending and waiting. The status, header and body readers search received_ afresh on each
 * call and so work on a half-arrived answer. The free functions build a request and split a
 * streamed body into complete pieces, leaving out an unfinished tail.
 */
#include "tests/e2e/HttpClient.h"

#include <QtTest>

#include "tests/e2e/TrackProcess.h"

namespace zentrik::e2e {

HttpClient::HttpClient(const QHostAddress& address, quint16 port)
{
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    socket_.connectToHost(address, port);
    connected_ = socket_.waitForConnected(kSafetyMs);
}

void HttpClient::send(const QByteArray& bytes)
{
    socket_.write(bytes);
    socket_.flush();
}

bool HttpClient::waitUntil(const std::function<bool()>& done)
{
    // A close ends the wait early, and done() is asked once more, so a close that comes with the
    // awaited bytes still counts as success.
    return QTest::qWaitFor([&] { return done() || closed_; }, kSafetyMs) && done();
}

bool HttpClient::waitForClose()
{
    return waitUntil([this] { return closed_; });
}

int HttpClient::status() const
{
    if (!received_.startsWith("HTTP/1.1 ") || received_.indexOf("\r\n") < 0) {
        return 0;
    }
    // In "HTTP/1.1 200 OK" the prefix takes 9 characters, so the code is the three from index 9.
    return received_.mid(9, 3).toInt();
}

QByteArray HttpClient::header(const QByteArray& name) const
{
    const qsizetype end = received_.indexOf("\r\n\r\n");
    // Until the blank line has arrived the head counts as empty and no header is found. Splitting
    // at '\n' leaves a '\r' on lines, which trimmed() takes off the value.
    const QList<QByteArray> lines = received_.left(end < 0 ? 0 : end).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

QByteArray HttpClient::body() const
{
    const qsizetype end = received_.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received_.mid(end + 4);
}

QByteArray Request(const QByteArray& method, const QByteArray& target, const QByteArray& host,
                   const QList<QByteArray>& headers, const QByteArray& body)
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& line : headers) {
        request += line + "\r\n";
    }
    if (!body.isEmpty()) {
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return request + "\r\n" + body;
}

QList<QByteArray> FrameParts(const QByteArray& body)
{
    QList<QByteArray> parts;
    qsizetype at = 0;
    for (;;) {
        const qsizetype start = body.indexOf("--zentrikframe\r\n", at);
        const qsizetype headEnd = start < 0 ? -1 : body.indexOf("\r\n\r\n", start);
        if (headEnd < 0) {
            return parts;
        }
        const QByteArray head = body.mid(start, headEnd - start);
        const qsizetype lengthAt = head.indexOf("Content-Length: ");
        const qsizetype length =
            head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
        if (lengthAt < 0 || headEnd + 4 + length > body.size()) {
            return parts;
        }
        parts << body.mid(headEnd + 4, length);
        // Jumping by the stated length keeps boundary-like bytes inside a part from being taken
        // for the next one.
        at = headEnd + 4 + length;
    }
}

QList<std::pair<QByteArray, QByteArray>> StreamEvents(const QByteArray& body)
{
    QList<std::pair<QByteArray, QByteArray>> events;
    qsizetype at = 0;
    // With "event: a\ndata: 1\n\n", end is 16 and the next search starts at 18.
    for (qsizetype end; (end = body.indexOf("\n\n", at)) >= 0; at = end + 2) {
        std::pair<QByteArray, QByteArray> event;
        for (const QByteArray& line : body.mid(at, end - at).split('\n')) {
            if (line.startsWith("event: ")) {
                event.first = line.mid(7);
            } else if (line.startsWith("data: ")) {
                event.second = line.mid(6);
            }
        }
        events << event;
    }
    return events;
}

}  // namespace zentrik::e2e
