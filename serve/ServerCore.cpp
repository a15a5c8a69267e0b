#include "serve/ServerCore.h"

#include <sys/socket.h>

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

#include "serve/HttpAnswer.h"

namespace zentrik::serve {

namespace {

using namespace std::chrono_literals;

// Beyond this much unsent, an events viewer that does not read misses
// cycles rather than grow the server's memory.
constexpr qint64 kEventBacklog = 256 * 1024;
// What a streaming connection may send after its request is discarded
// through a buffer of this size.
constexpr qint64 kReadBuffer = 16 * 1024;
// What the system may hold for a frame viewer: a few parts. Over a weak
// link the parts queued there are seconds old before they arrive; a small
// buffer keeps what the viewer sees near the newest cycle, and the server
// skips the frames in between.
constexpr int kFrameSendBuffer = 128 * 1024;
constexpr double kLowestFps = 0.1;
constexpr double kDefaultFps = 5;
constexpr int kDefaultScale = 2;
constexpr int kLargestScale = 4;
constexpr char kTokenHeader[] = "x-zentrik-token";
// How often the cycles are taken while nobody watches, for the health's
// figures and the lines a viewer gets first.
constexpr auto kUnwatchedTake = 100ms;

// The page with the token in its <meta name="zentrik-token">, for its own
// POSTs: a page of another origin cannot read it.
QByteArray PageWithToken(const std::string& token)
{
    QFile file(":/serve/page/index.html");
    if (!file.open(QIODevice::ReadOnly)) {
        return "<!DOCTYPE html><title>zentrik-track</title><p>The page is missing from this build.";
    }
    QString page = QString::fromUtf8(file.readAll());
    static const QRegularExpression meta(
        R"((<meta\b[^>]*\bname="zentrik-token"[^>]*\bcontent=")[^"]*(")|)"
        R"((<meta\b[^>]*\bcontent=")[^"]*("[^>]*\bname="zentrik-token"))");
    const QRegularExpressionMatch match = meta.match(page);
    if (match.hasMatch()) {
        const int first = match.capturedStart(1) >= 0 ? 1 : 3;
        page.replace(
            match.capturedStart(0), match.capturedLength(0),
            match.captured(first) + QString::fromStdString(token) + match.captured(first + 1));
    }
    return page.toUtf8();
}

std::string QueryValue(const HttpRequest& request, const char* key)
{
    return QUrlQuery(QString::fromStdString(request.query))
        .queryItemValue(key, QUrl::FullyDecoded)
        .toStdString();
}

bool HasQueryItem(const HttpRequest& request, const char* key)
{
    return QUrlQuery(QString::fromStdString(request.query)).hasQueryItem(key);
}

bool IsJson(const std::string& contentType)
{
    QString type = QString::fromStdString(contentType).section(';', 0, 0).trimmed().toLower();
    return type == "application/json";
}

}  // namespace

ServerCore::ServerCore(Setup setup, CycleHandoff& handoff)
    : setup_(std::move(setup)),
      handoff_(handoff),
      server_(this),
      health_(setup_.health),
      page_(PageWithToken(setup_.token)),
      healthTimer_(new QTimer(this)),
      takeTimer_(new QTimer(this)),
      encoder_(std::make_unique<FrameEncoder>([this](FrameEncoder::Encoded encoded) {
          QMetaObject::invokeMethod(
              this,
              [this, encoded = std::move(encoded)]() mutable { sendFrames(std::move(encoded)); },
              Qt::QueuedConnection);
      }))
{
    connect(&server_, &QTcpServer::newConnection, this, &ServerCore::accept);
    healthTimer_->setInterval(1s);
    connect(healthTimer_, &QTimer::timeout, this, &ServerCore::sendHealth);
    takeTimer_->setInterval(kUnwatchedTake);
    connect(takeTimer_, &QTimer::timeout, this, &ServerCore::takeCycles);
}

ServerCore::~ServerCore()
{
    // Its thread ends with the encoder's last part still to be posted here.
    encoder_.reset();
    // Before the members go: a socket closing says so, and nothing here may
    // hear it then.
    for (const auto& [socket, connection] : connections_) {
        socket->disconnect(this);
        delete socket;
    }
    connections_.clear();
}

QString ServerCore::listen()
{
    LowerThisThreadsPriority();
    if (!server_.listen(setup_.address.address, setup_.address.port)) {
        return server_.errorString();
    }
    healthTimer_->start();
    takeTimer_->start();
    return {};
}

void ServerCore::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        socket->setReadBufferSize(kReadBuffer);
        Connection* raw = connection.get();
        connections_.emplace(socket, std::move(connection));
        connect(raw->timer, &QTimer::timeout, this, [this, raw, socket] {
            if (raw->role == Role::Reading) {
                refuse(*raw, 408, "the request did not come whole within 5 s");
            } else {
                // abort() may drop the connection itself, `raw` with it.
                socket->abort();
                drop(socket);
            }
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read(*raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [raw] {
            if (raw->role == Role::Closing && raw->socket->bytesToWrite() == 0) {
                ::shutdown(int(raw->socket->socketDescriptor()), SHUT_WR);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        raw->timer->start(kRequestTime);
        if (socket->bytesAvailable() > 0) {
            read(*raw);
        }
    }
}

void ServerCore::drop(QTcpSocket* socket)
{
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    connections_.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
    noteViewers();
}

void ServerCore::noteViewers()
{
    const bool watched = viewers() > 0;
    if (watched && !handoff_.watched()) {
        // From here on each cycle says it has come; those before it are
        // taken now.
        handoff_.setWatched(true);
        takeCycles();
    }
    handoff_.setWatched(watched);
}

int ServerCore::viewers() const
{
    return int(std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) {
        return entry.second->role == Role::Frames || entry.second->role == Role::Events;
    }));
}

void ServerCore::read(Connection& connection)
{
    const QByteArray bytes = connection.socket->readAll();
    if (connection.role != Role::Reading) {
        return;  // after the request nothing more is read: the bytes go
    }
    switch (
        connection.reader.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
    case HttpRequestReader::State::Incomplete: return;
    case HttpRequestReader::State::Refused:
        refuse(connection, connection.reader.refusal().status, connection.reader.refusal().text);
        return;
    case HttpRequestReader::State::Complete:
        connection.timer->stop();
        answer(connection, connection.reader.request());
        return;
    }
}

void ServerCore::refuse(Connection& connection, int status, const std::string& text,
                        const char* allow)
{
    finish(connection, ErrorAnswer(status, text, allow));
}

void ServerCore::finish(Connection& connection, const QByteArray& bytes)
{
    connection.role = Role::Closing;
    connection.socket->write(bytes);
    connection.timer->start(kRequestTime);
}

void ServerCore::answer(Connection& connection, const HttpRequest& request)
{
    const auto host = request.header("host");
    if (!host) {
        return refuse(connection, 400, "the request names no Host");
    }
    if (!HostNamesServer(setup_.address, *host)) {
        return refuse(connection, 421,
                      "the Host header names another server: open http://" +
                          setup_.address.hostText().toStdString() + ":" +
                          std::to_string(setup_.address.port) + "/");
    }
    const auto headerToken = request.header(kTokenHeader);
    const bool tokenGiven =
        (headerToken && SameToken(*headerToken, setup_.token)) ||
        (HasQueryItem(request, "token") && SameToken(QueryValue(request, "token"), setup_.token));
    if (!setup_.address.loopback() && !tokenGiven) {
        return refuse(connection, 401,
                      "the token is missing or wrong: open the URL zentrik-track printed on "
                      "stderr, with its ?token=");
    }
    const std::string& path = request.path;
    if (path == "/settings") {
        if (request.method != "POST") {
            return refuse(connection, 405, "/settings takes POST alone", "POST");
        }
        return postSettings(connection, request);
    }
    if (path != "/" && path != "/frames.mjpg" && path != "/events") {
        return refuse(connection, 404, "no such page: the view is at /");
    }
    if (request.method != "GET") {
        return refuse(connection, 405, path + " takes GET alone", "GET");
    }
    if (path == "/") {
        return finish(connection, PageAnswer(page_));
    }
    if (viewers() >= kMostViewers) {
        return refuse(connection, 503, "too many viewers (16): close another view first");
    }
    if (path == "/frames.mjpg") {
        return watchFrames(connection, request);
    }
    watchEvents(connection);
}

void ServerCore::postSettings(Connection& connection, const HttpRequest& request)
{
    const auto token = request.header(kTokenHeader);
    if (!token || !SameToken(*token, setup_.token)) {
        return refuse(connection, 401,
                      "a change needs the token in the header X-Zentrik-Token: the page at / "
                      "carries it");
    }
    if (!IsJson(request.header("content-type").value_or(""))) {
        return refuse(connection, 415, "the body must be JSON, sent as application/json");
    }
    auto parsed = ParseSettingsChange(request.body);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        return refuse(connection, 400, *problem);
    }
    SettingsChange change = std::get<SettingsChange>(parsed);
    if (change.pick) {
        takeCycles();  // the newest frame is the one the view shows
        if (lastFrame_.bytes.empty()) {
            return refuse(connection, 400, "no frame to pick from yet: wait for a picture");
        }
        change.target = PickedColour(lastFrame_, (*change.pick)[0], (*change.pick)[1]);
        change.pick.reset();
    }
    handoff_.offerSettings(change);
    finish(connection, NoContentAnswer());
}

void ServerCore::watchFrames(Connection& connection, const HttpRequest& request)
{
    double fps = kDefaultFps;
    if (HasQueryItem(request, "fps")) {
        bool ok = false;
        fps = QString::fromStdString(QueryValue(request, "fps")).toDouble(&ok);
        if (!ok || !std::isfinite(fps) || fps < kLowestFps) {
            return refuse(connection, 400, "fps must be a number of at least 0.1");
        }
    }
    int scale = kDefaultScale;
    if (HasQueryItem(request, "scale")) {
        bool ok = false;
        scale = QString::fromStdString(QueryValue(request, "scale")).toInt(&ok);
        if (!ok || scale < 1 || scale > kLargestScale) {
            return refuse(connection, 400, "scale must be a whole number from 1 to 4");
        }
    }
    // The newest picture first.
    takeCycles();
    connection.role = Role::Frames;
    connection.socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                       kFrameSendBuffer);
    connection.scale = scale;
    connection.period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    connection.due = Clock::now();
    connection.socket->write(FrameStreamHead());
    // The newest picture at once, so that a view never starts blank.
    if (!lastFrame_.bytes.empty()) {
        connection.awaitingFrame = true;
        const auto jpeg = lastJpegs_.find(scale);
        if (lastJpegsNumber_ == frameNumber_ && jpeg != lastJpegs_.end()) {
            sendFrames({frameNumber_, {{scale, jpeg->second}}});
        } else {
            encoder_->encode(frameNumber_, lastFrame_, {scale});
        }
    }
    noteViewers();
}

void ServerCore::watchEvents(Connection& connection)
{
    // Every cycle so far, then each as it comes.
    takeCycles();
    QByteArray bytes = EventStreamHead();
    for (const std::string& line : lines_) {
        bytes += Event("cycle", line);
    }
    connection.socket->write(bytes);
    connection.role = Role::Events;
    noteViewers();
}

void ServerCore::takeCycles()
{
    bool newFrame = false;
    for (ServedCycle& cycle : handoff_.take()) {
        health_.noteCycle(cycle.ended, cycle.latencyMs);
        const QByteArray event = Event("cycle", cycle.line);
        for (const auto& [socket, connection] : connections_) {
            if (connection->role == Role::Events && socket->bytesToWrite() < kEventBacklog) {
                socket->write(event);
            }
        }
        lines_.push_back(std::move(cycle.line));
        if (lines_.size() > CycleHandoff::kKeptCycles) {
            lines_.pop_front();
        }
        if (!cycle.frame.bytes.empty()) {
            lastFrame_ = std::move(cycle.frame);
            ++frameNumber_;
            newFrame = true;
        }
    }
    if (!newFrame) {
        return;
    }
    // A viewer still sending its last part skips this frame: never more
    // than one part queued for it.
    const Clock::time_point now = Clock::now();
    std::set<int> scales;
    for (const auto& [socket, connection] : connections_) {
        if (connection->role == Role::Frames && !connection->awaitingFrame &&
            now >= connection->due && socket->bytesToWrite() == 0) {
            connection->awaitingFrame = true;
            scales.insert(connection->scale);
        }
    }
    if (!scales.empty()) {
        encoder_->encode(frameNumber_, lastFrame_, scales);
    }
}

void ServerCore::sendFrames(FrameEncoder::Encoded encoded)
{
    if (encoded.number >= lastJpegsNumber_) {
        if (encoded.number > lastJpegsNumber_) {
            lastJpegs_.clear();
        }
        lastJpegsNumber_ = encoded.number;
        lastJpegs_.insert(encoded.byScale.begin(), encoded.byScale.end());
    }
    const Clock::time_point now = Clock::now();
    for (const auto& [socket, connection] : connections_) {
        const auto jpeg = encoded.byScale.find(connection->scale);
        if (connection->role != Role::Frames || !connection->awaitingFrame ||
            jpeg == encoded.byScale.end()) {
            continue;
        }
        connection->awaitingFrame = false;
        if (jpeg->second.isEmpty()) {
            continue;
        }
        socket->write(FramePart(jpeg->second));
        // Due a period after the last: the rate asked for on average, and
        // after a stall at most one frame early, never a burst.
        connection->due = std::max(connection->due + connection->period, now - connection->period);
    }
}

void ServerCore::sendHealth()
{
    // Read every second whether or not anyone watches: the CPU share is
    // over the last second.
    const QByteArray event = Event("health", health_.line(Clock::now()));
    for (const auto& [socket, connection] : connections_) {
        if (connection->role == Role::Events && socket->bytesToWrite() < kEventBacklog) {
            socket->write(event);
        }
    }
}

}  // namespace zentrik::serve
