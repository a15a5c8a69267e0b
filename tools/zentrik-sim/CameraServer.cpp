/*
 * Serves rendered frames to HTTP clients as single JPEGs or endless multipart streams. A client
 * passes from acceptClients through readRequest, which gathers its request head in
 * partialRequests_, to answer, and from there to sendSnapshot, startStream or refuse. Stream
 * clients stay in viewers_, where onTick offers them each new frame before it sets the timer
 * again. Both ways of serving get their pictures from encodedFrame, so clients in the same tick
 * share one encoding unless the robot turns in between. listen must succeed first, since it starts
 * the clock from which frames are counted.
 */
#include "tools/zentrik-sim/CameraServer.h"

#include <QCoreApplication>
#include <algorithm>

#include "tools/zentrik-sim/Log.h"

namespace zentrik::sim {

namespace {

constexpr char kBoundary[] = "zentrikframe";
// A request head longer than this is no camera viewer's.
constexpr qsizetype kMaxRequestHead = 8192;
// A viewer with more than this many frames unsent skips the next one.
constexpr qsizetype kMaxFramesQueued = 2;

QString PeerOf(const QTcpSocket* socket)
{
    return QString("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

}  // namespace

CameraServer::CameraServer(const Robot& robot, SceneRenderer& renderer, const SimOptions& options,
                           DescriptorPool& descriptors)
    : robot_(robot),
      renderer_(renderer),
      options_(options),
      limit_(server_, "camera", descriptors, [this] { acceptClients(); })
{
    connect(&server_, &QTcpServer::newConnection, this, &CameraServer::acceptClients);
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &CameraServer::onTick);
}

bool CameraServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!server_.listen(address, port)) {
        *error = server_.errorString();
        return false;
    }
    sinceStart_.start();
    scheduleNextTick();
    return true;
}

void CameraServer::acceptClients()
{
    // mayTake comes before nextPendingConnection so that, with no descriptor to spare, the
    // connection stays in Qt's queue and limit_ calls this function again later.
    while (limit_.mayTake()) {
        QTcpSocket* client = server_.nextPendingConnection();
        if (!client) {
            break;
        }
        client->setParent(this);
        // Connected before the limit is checked, so a refused client is freed too. The deletion is
        // deferred, which leaves the pointer valid in the other disconnected handler below.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (!limit_.admit()) {
            client->write(
                "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
                "close\r\n\r\n");
            client->disconnectFromHost();
            continue;
        }
        // Hooked up only after admit succeeded, so each release matches one counted client.
        connect(client, &QObject::destroyed, this, [this] { limit_.release(); });
        partialRequests_.insert(client, {});
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            partialRequests_.remove(client);
            if (viewers_.removeOne(client) && options_.verbose) {
                LogLine(QString("camera: viewer %1 left").arg(PeerOf(client)));
            }
        });
        // A client that never finishes its request would hold its
        // connection, and a place among the clients, for ever.
        QTimer::singleShot(kRequestHeadTimeoutMs, client, [this, client] {
            // No entry means the head came in time or the client was refused already. The client
            // is also the timer's context, so this cannot run for a deleted socket.
            if (!partialRequests_.contains(client)) {
                return;
            }
            LogOnce("camera request timeout",
                    QString("camera: %1 sent no whole request within %2 s; closed it (logged "
                            "once, for the first such client)")
                        .arg(PeerOf(client))
                        .arg(kRequestHeadTimeoutMs / 1000));
            refuse(client, "408 Request Timeout");
        });
    }
}

void CameraServer::readRequest(QTcpSocket* client)
{
    const auto pending = partialRequests_.find(client);
    if (pending == partialRequests_.end()) {
        client->readAll();  // a viewer talking on: nothing to answer
        return;
    }
    pending->append(client->readAll());
    const qsizetype headEnd = pending->indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (pending->size() > kMaxRequestHead) {
            refuse(client, "431 Request Header Fields Too Large");
        }
        return;
    }
    const QByteArray requestLine = pending->left(pending->indexOf("\r\n"));
    // Without its entry the client counts as answered: the timeout leaves it alone and later bytes
    // are thrown away. requestLine is a copy and outlives the entry.
    partialRequests_.erase(pending);

    const QList<QByteArray> parts = requestLine.split(' ');
    // "GET /snapshot.jpg?t=5 HTTP/1.1" gives three parts and, once the query is cut, the path
    // /snapshot.jpg; a doubled space gives a fourth, empty part and so a 400.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/")) {
        refuse(client, "400 Bad Request");
        return;
    }
    QByteArray path = parts[1];
    if (const qsizetype query = path.indexOf('?'); query >= 0) {
        path.truncate(query);
    }
    answer(client, parts[0], path);
}

void CameraServer::answer(QTcpSocket* client, const QByteArray& method, const QByteArray& path)
{
    if (method != "GET") {
        refuse(client, "405 Method Not Allowed");
        return;
    }
    if (path == "/snapshot.jpg") {
        sendSnapshot(client);
    } else {
        startStream(client);
    }
}

void CameraServer::refuse(QTcpSocket* client, const QByteArray& status)
{
    if (options_.verbose) {
        LogLine(QString("camera: refused %1: %2").arg(PeerOf(client), QString::fromLatin1(status)));
    }
    partialRequests_.remove(client);
    client->write("HTTP/1.0 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    client->disconnectFromHost();
}

void CameraServer::sendSnapshot(QTcpSocket* client)
{
    const QByteArray jpeg = encodedFrame(frameIndexNow());
    if (jpeg.isEmpty()) {
        return;
    }
    if (options_.verbose) {
        LogLine(QString("camera: snapshot for %1").arg(PeerOf(client)));
    }
    client->write(
        "HTTP/1.0 200 OK\r\n"
        "Content-Type: image/jpeg\r\n"
        "Content-Length: " +
        QByteArray::number(jpeg.size()) +
        "\r\n"
        "Cache-Control: no-cache, no-store\r\n"
        "Connection: close\r\n\r\n");
    client->write(jpeg);
    client->disconnectFromHost();
}

void CameraServer::startStream(QTcpSocket* client)
{
    if (options_.verbose) {
        LogLine(QString("camera: viewer %1 joined").arg(PeerOf(client)));
    }
    client->write(QByteArray("HTTP/1.0 200 OK\r\n"
                             "Content-Type: multipart/x-mixed-replace; boundary=") +
                  kBoundary +
                  "\r\n"
                  "Cache-Control: no-cache, no-store\r\n"
                  "Pragma: no-cache\r\n"
                  "Connection: close\r\n\r\n");
    viewers_.append(client);
    // The current frame at once: a viewer should not wait a tick to see.
    const QByteArray jpeg = encodedFrame(frameIndexNow());
    if (!jpeg.isEmpty()) {
        client->write(streamPart(jpeg));
    }
}

QByteArray CameraServer::streamPart(const QByteArray& jpeg)
{
    return QByteArray("--") + kBoundary +
           "\r\n"
           "Content-Type: image/jpeg\r\n"
           "Content-Length: " +
           QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
}

void CameraServer::onTick()
{
    // Moves on by at least one, so the tick number never repeats, and jumps ahead when the timer
    // is late: from tick 5 with the clock at frame 9 it goes to 9, skipping 6 to 8.
    tick_ = std::max(tick_ + 1, frameIndexNow());
    if (!viewers_.isEmpty()) {
        const QByteArray jpeg = encodedFrame(tick_);
        if (jpeg.isEmpty()) {
            return;
        }
        const QByteArray part = streamPart(jpeg);
        for (QTcpSocket* viewer : std::as_const(viewers_)) {
            // Measured in bytes of the present part: with a part of 50,000 bytes, a viewer with
            // 100,000 still unsent gets it, and one with a byte more does not. Skipping whole
            // parts keeps the multipart stream intact.
            if (viewer->bytesToWrite() <= kMaxFramesQueued * part.size()) {
                viewer->write(part);
            }
        }
    }
    scheduleNextTick();
}

void CameraServer::scheduleNextTick()
{
    // Deadlines from the start rather than a fixed interval, so that the
    // rate holds on average whatever 1000 / fps rounds to.
    const auto fps = static_cast<std::uint64_t>(options_.fps);
    // Rounds up, so that the tick is not planned before its frame is due. At 30 fps from tick 0
    // this is 1029 / 30 = 34 ms, where frameIndexNow gives 1; at 33 ms it would still give 0. A
    // deadline already past becomes a wait of 0.
    const auto nextTickMs = static_cast<qint64>(((tick_ + 1) * 1000 + fps - 1) / fps);
    clock_.start(static_cast<int>(std::max<qint64>(0, nextTickMs - sinceStart_.elapsed())));
}

std::uint64_t CameraServer::frameIndexNow() const
{
    return static_cast<std::uint64_t>(sinceStart_.elapsed()) *
           static_cast<std::uint64_t>(options_.fps) / 1000;
}

QByteArray CameraServer::encodedFrame(std::uint64_t frameIndex)
{
    const double bearing = robot_.targetRelativeBearingDeg();
    // The bearing counts as well as the number, since a turn within one tick changes the picture.
    if (frameIndex == cachedIndex_ && bearing == cachedBearingDeg_ && !cachedJpeg_.isEmpty()) {
        return cachedJpeg_;
    }
    const double seconds = static_cast<double>(frameIndex) / options_.fps;
    QString error;
    QByteArray jpeg = encoder_.encode(renderer_.render(bearing, seconds, frameIndex), &error);
    if (jpeg.isEmpty()) {
        LogLine(QString("camera: cannot encode a frame as JPEG (%1); check the OpenCV imgcodecs "
                        "installation")
                    .arg(error));
        // exit only asks the event loop to stop, so this function still returns and its callers
        // must cope with an empty frame.
        QCoreApplication::exit(1);
        return {};
    }
    cachedIndex_ = frameIndex;
    cachedBearingDeg_ = bearing;
    cachedJpeg_ = jpeg;
    return jpeg;
}

}  // namespace zentrik::sim
