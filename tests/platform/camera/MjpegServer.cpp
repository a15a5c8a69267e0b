/*
 * Serves HTTP from a worker object that lives on its own thread, while the public methods run on
 * the caller's thread. The constructor starts the thread and has the worker open its socket there.
 * Control calls then post a lambda to the worker and block until it has run, so a change is in
 * force when they return, and calling one from the worker's own thread would deadlock. Each
 * client's progress is kept as properties on its socket, which the request handler sets and the
 * timer reads when it hands out the prebuilt part.
 */
#include "tests/platform/camera/MjpegServer.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zentrik::testing {

// Lives on the server's thread; every member is touched there only, apart
// from the two counters.
class MjpegStreamWorker : public QObject {
    Q_OBJECT

public:
    explicit MjpegStreamWorker(MjpegServer::Options options) : options_(options) {}

    // Must run on the worker's thread, after moveToThread: the server and timer made here take the
    // calling thread as theirs. Port 0 lets the system pick a free port, which is returned for the
    // URL.
    quint16 start()
    {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("MJPEG server cannot listen on 127.0.0.1");
        }
        connect(server_, &QTcpServer::newConnection, this, &MjpegStreamWorker::acceptPending);
        // The part is built before the timer starts, so the first tick already has something to
        // send.
        if (options_.jpeg.empty()) {
            setColour(options_.colour);
        } else {
            setPart(options_.jpeg);
        }
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &MjpegStreamWorker::sendPart);
        timer->start(options_.intervalMs);
        return server_->serverPort();
    }

    void setColour(Bgr colour) { setPart(EncodeJpeg(options_.width, options_.height, colour)); }

    // Builds the whole part once, for every tick and client to reuse. A JPEG of 1000 bytes gets
    // "Content-Length: 1000" unless claimedLength overrides it; the bytes that follow are the full
    // JPEG either way. The closing line break sets the data apart from the next "--frame".
    void setPart(const std::vector<std::uint8_t>& jpeg)
    {
        const QByteArray length = options_.claimedLength.isEmpty()
                                      ? QByteArray::number(qsizetype(jpeg.size()))
                                      : options_.claimedLength;
        part_ = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + length + "\r\n\r\n";
        part_.append(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
        part_.append("\r\n");
    }

    void setPaused(bool paused) { paused_ = paused; }

    void setRefusing(bool refusing)
    {
        refusing_ = refusing;
        if (refusing) {
            // findChildren returns a list of its own, and the disconnected handler that abort()
            // triggers only schedules deletion, so the loop can drop sockets as it goes.
            for (QTcpSocket* client : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
                client->abort();
            }
        }
    }

    // Atomic because clientCount() and partsSent() read them straight from the caller's thread.
    std::atomic<int> clients{0};
    std::atomic<std::int64_t> partsSent{0};

private:
    void acceptPending()
    {
        while (QTcpSocket* client = server_->nextPendingConnection()) {
            // The port stays open while refusing, so a client does connect and is then cut off. It
            // has no disconnected handler yet and was not counted, so it is deleted here.
            if (refusing_) {
                client->abort();
                client->deleteLater();
                continue;
            }
            // Accepted sockets start as children of the server. Making them direct children of the
            // worker is what lets setRefusing() and sendPart() find them.
            client->setParent(this);
            ++clients;
            connect(client, &QTcpSocket::readyRead, this,
                    [this, client] { answerRequest(client); });
            connect(client, &QTcpSocket::disconnected, this, [this, client] {
                --clients;
                client->deleteLater();
            });
        }
    }

    // The request's headers are read and ignored; the stream starts once
    // they are complete.
    void answerRequest(QTcpSocket* client)
    {
        // A request may arrive in pieces, so what came before is kept on the socket. "GET /
        // HTTP/1.0\r\n" followed by "\r\n" completes the headers only on the second read.
        QByteArray request = client->property("request").toByteArray() + client->readAll();
        client->setProperty("request", request);
        if (client->property("streaming").toBool() || !request.contains("\r\n\r\n")) {
            return;
        }
        using Answer = MjpegServer::Options::Answer;
        switch (options_.answer) {
        case Answer::Stream:
            client->setProperty("streaming", true);
            client->write(
                "HTTP/1.0 200 OK\r\n"
                "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                "Cache-Control: no-cache\r\n\r\n");
            break;
        case Answer::OneBody:
            client->write("HTTP/1.0 200 OK\r\nContent-Type: " + options_.contentType +
                          "\r\nContent-Length: " +
                          QByteArray::number(qsizetype(options_.body.size())) + "\r\n\r\n");
            client->write(reinterpret_cast<const char*>(options_.body.data()),
                          qsizetype(options_.body.size()));
            // Closes only after the queued bytes have been written, so the body is not cut short.
            client->disconnectFromHost();
            break;
        case Answer::EndlessHeaders:
            // Marks the socket so that sendPart() tops it up on later ticks; the flood below is
            // just the first load.
            client->setProperty("flooding", true);
            client->write("HTTP/1.0 200 OK\r\n");
            flood(client);
            break;
        case Answer::GzipBomb: {
            // qCompress's zlib stream after its 4-byte length; FFmpeg
            // inflates zlib and gzip bodies alike.
            const QByteArray body = qCompress(QByteArray(64 << 20, '\0'), 9).mid(4);
            client->write(
                "HTTP/1.0 200 OK\r\n"
                "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                "Content-Encoding: gzip\r\n\r\n" +
                body);
            break;
        }
        }
    }

    // Keeps a megabyte of header lines on its way.
    void flood(QTcpSocket* client)
    {
        // Tops up only when less than 1 MiB is waiting, which bounds the memory a slow reader
        // costs. The default header line takes 45 bytes with its line break, so one load is 23302
        // lines.
        if (client->bytesToWrite() >= (1 << 20)) {
            return;
        }
        QByteArray lines;
        while (lines.size() < (1 << 20)) {
            lines += options_.headerLine + "\r\n";
        }
        client->write(lines);
    }

    void sendPart()
    {
        // The limit counts delivered parts, so ticks before the first client connects do not use
        // it up. Either condition also stops the flooding of endless headers.
        if (paused_ || (options_.lastPart > 0 && partsDelivered_ >= options_.lastPart)) {
            return;
        }
        bool delivered = false;
        for (QTcpSocket* client : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
            if (client->property("flooding").toBool()) {
                flood(client);
                continue;
            }
            // A client that does not keep up misses parts rather than
            // piling them up here.
            if (client->property("streaming").toBool() && client->bytesToWrite() < (1 << 20)) {
                client->write(part_);
                delivered = true;
            }
        }
        // Counts each tick that gets this far, even with no client. partsDelivered_ rises by one
        // at most, however many clients took the part.
        ++partsSent;
        partsDelivered_ += delivered ? 1 : 0;
    }

    const MjpegServer::Options options_;
    QTcpServer* server_ = nullptr;
    QByteArray part_;
    bool paused_ = false;
    bool refusing_ = false;
    std::int64_t partsDelivered_ = 0;  // to at least one client
};

// The worker is made without a parent, as Qt refuses to move an object that has one to another
// thread.
MjpegServer::MjpegServer(Options options) : worker_(new MjpegStreamWorker(options))
{
    worker_->moveToThread(&thread_);
    // Deletes the worker on its own thread as that thread ends, and its server, timer and sockets
    // with it.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    quint16 port = 0;
    // Capturing port by reference works because this call blocks until the lambda is done.
    QMetaObject::invokeMethod(
        worker_, [&] { port = worker_->start(); }, Qt::BlockingQueuedConnection);
    url_ = QString("http://127.0.0.1:%1/stream.mjpg").arg(port);
}

MjpegServer::~MjpegServer()
{
    // The wait is needed because a QThread must not be destroyed while it still runs.
    thread_.quit();
    thread_.wait();
}

void MjpegServer::setColour(Bgr colour)
{
    QMetaObject::invokeMethod(
        worker_, [&] { worker_->setColour(colour); }, Qt::BlockingQueuedConnection);
}

void MjpegServer::pause()
{
    QMetaObject::invokeMethod(
        worker_, [&] { worker_->setPaused(true); }, Qt::BlockingQueuedConnection);
}

void MjpegServer::resume()
{
    QMetaObject::invokeMethod(
        worker_, [&] { worker_->setPaused(false); }, Qt::BlockingQueuedConnection);
}

void MjpegServer::dropClients()
{
    // On return the existing clients have been aborted and clientCount() is back to 0; later ones
    // are turned away until acceptClients().
    QMetaObject::invokeMethod(
        worker_, [&] { worker_->setRefusing(true); }, Qt::BlockingQueuedConnection);
}

void MjpegServer::acceptClients()
{
    QMetaObject::invokeMethod(
        worker_, [&] { worker_->setRefusing(false); }, Qt::BlockingQueuedConnection);
}

int MjpegServer::clientCount() const
{
    // Read without waiting for the worker. A client counts from its connection on, before it has
    // sent a request.
    return worker_->clients;
}

std::int64_t MjpegServer::partsSent() const
{
    return worker_->partsSent;
}

}  // namespace zentrik::testing

#include "MjpegServer.moc"
