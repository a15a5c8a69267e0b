#include "platform/qt/QtSocketControl.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSignalBlocker>
#include <chrono>

#include "platform/ControlError.h"

namespace zentrik {

namespace {

const char* StateName(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState: return "closed";
    case QAbstractSocket::HostLookupState: return "looking up the host";
    case QAbstractSocket::ConnectingState: return "connecting";
    case QAbstractSocket::ConnectedState: return "connected";
    case QAbstractSocket::BoundState: return "bound";
    case QAbstractSocket::ListeningState: return "listening";
    case QAbstractSocket::ClosingState: return "closing";
    }
    return "unknown";
}

// Bytes of a flood read into one piece, beyond the newest it keeps, and
// how many at a time.
constexpr std::uint64_t kDrainedPerPiece = std::uint64_t(32) << 20;
constexpr std::size_t kDrainChunk = std::size_t(256) << 10;
// How long a piece of a flood may take in more, at most.
constexpr std::chrono::milliseconds kPieceTime{20};

// Cuts `bytes` to its newest `newest`; returns how many went.
std::size_t DropOldest(std::string& bytes, std::size_t newest)
{
    const std::size_t cut = bytes.size() > newest ? bytes.size() - newest : 0;
    bytes.erase(0, cut);
    return cut;
}

}  // namespace

QtSocketControl::QtSocketControl(QObject* parent) : QObject(parent)
{
    // connected and readyRead only ever come from the event loop, so they are
    // handed on directly; errors can be raised inside connectToHost(), so
    // they wait for the event loop.
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Commands are tiny and the cycle waits on each: no Nagle delay.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        releaseWatch();
        watch_ = ::fcntl(int(socket_.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (events().connected) {
            events().connected();
        }
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        const qint64 available = socket_.bytesAvailable();
        if (available > 0 && events().dataArrival) {
            events().dataArrival(std::int32_t(std::min<qint64>(available, INT32_MAX)));
        }
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) {
        // Qt reports a reset as a close; the connection's state tells them apart.
        const bool reset = code == QAbstractSocket::RemoteHostClosedError && watchedStateIsReset();
        releaseWatch();
        if (code == QAbstractSocket::RemoteHostClosedError) {
            peerEnding_ = reset ? PeerEnding::Reset : PeerEnding::Closed;
        }
        if (code == QAbstractSocket::RemoteHostClosedError && !reset) {
            deliverLater([this] {
                if (events().closed) {
                    events().closed();
                }
            });
            return;
        }
        const std::string message =
            reset
                ? "the controller at " + endpoint() + " reset the connection"
                : "connection to " + endpoint() + " failed: " + socket_.errorString().toStdString();
        deliverLater([this, message] {
            if (events().error) {
                events().error(message);
            }
        });
    });
}

QtSocketControl::~QtSocketControl()
{
    releaseWatch();
}

bool QtSocketControl::watchedStateIsReset() const
{
    tcp_info info{};
    socklen_t size = sizeof info;
    // A close from the controller leaves our end waiting to close too; a
    // reset leaves nothing.
    return watch_ >= 0 && ::getsockopt(watch_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_CLOSE;
}

void QtSocketControl::releaseWatch()
{
    if (watch_ >= 0) {
        ::close(watch_);
        watch_ = -1;
    }
}

void QtSocketControl::deliverLater(std::function<void()> event)
{
    QMetaObject::invokeMethod(
        this,
        [this, event = std::move(event), generation = generation_] {
            if (generation == generation_) {
                event();
            }
        },
        Qt::QueuedConnection);
}

void QtSocketControl::setProtocol(std::int32_t protocol)
{
    if (protocol != 0) {
        throw ControlError("socket setting 3: protocol " + std::to_string(protocol) +
                           " is not supported; only 0 (TCP) is");
    }
}

void QtSocketControl::setRemoteHost(const std::string& host)
{
    host_ = host;
}

std::string QtSocketControl::remoteHost() const
{
    return host_;
}

void QtSocketControl::setRemotePort(std::int32_t port)
{
    if (port < 0 || port > 65535) {
        throw ControlError("socket remote port: " + std::to_string(port) + " is not a TCP port");
    }
    port_ = port;
}

std::int32_t QtSocketControl::remotePort() const
{
    return port_;
}

void QtSocketControl::Connect()
{
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        throw ControlError(std::string("Connect: the socket is ") + StateName(socket_.state()) +
                           "; close it first");
    }
    peerEnding_ = PeerEnding::None;
    socket_.connectToHost(QString::fromStdString(host_), quint16(port_));
}

void QtSocketControl::sendData(const std::string& text)
{
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        switch (peerEnding_) {
        case PeerEnding::Closed:
            throw LinkDown("send data: the controller at " + endpoint() + " closed the connection");
        case PeerEnding::Reset:
            throw LinkDown("send data: the controller at " + endpoint() + " reset the connection");
        case PeerEnding::None: break;
        }
        throw LinkDown("send data: the link to " + endpoint() + " is not connected (" +
                       StateName(socket_.state()) + ")");
    }
    const std::size_t sent = sentDirectly(text);
    if (sent == text.size()) {
        return;
    }
    const qint64 rest = qint64(text.size() - sent);
    if (socket_.write(text.data() + sent, rest) != rest) {
        throw ControlError("send data to " + endpoint() +
                           " failed: " + socket_.errorString().toStdString());
    }
    socket_.flush();
}

// A command, a few bytes, mostly fits the socket's send buffer at once, and
// then goes out in one system call. Through Qt's write buffer it would first
// switch the socket's write notifier on and then off again, each switch
// waking the event loop's poll, on the way from a frame to its command.
// Whatever does not go at once, for a full buffer or an error, is Qt's to
// send and to report as ever.
std::size_t QtSocketControl::sentDirectly(const std::string& text)
{
    if (socket_.bytesToWrite() > 0) {
        return 0;  // after what Qt still holds
    }
    const ssize_t sent = ::send(int(socket_.socketDescriptor()), text.data(), text.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? std::size_t(sent) : 0;
}

std::string QtSocketControl::GetData()
{
    const QByteArray data = socket_.readAll();
    return std::string(data.constData(), std::size_t(data.size()));
}

QtSocketControl::Newest QtSocketControl::GetNewestData(std::size_t newest)
{
    Newest got;
    const qint64 older = socket_.bytesAvailable() - qint64(newest);
    if (older > 0) {
        // Qt's buffer holds them: skipping frees its blocks, copying nothing.
        got.discarded = std::uint64_t(std::max<qint64>(socket_.skip(older), 0));
    }
    // All that is left, so that nothing stays behind unannounced, should
    // fewer have been skipped.
    const QByteArray held = socket_.readAll();
    got.bytes.assign(held.constData(), std::size_t(held.size()));
    // What reaches the connection meanwhile joins it, up to bounds that
    // keep the window answering: a flood then makes a few lines rather than
    // one each time the kernel held some. Read straight from the kernel,
    // now that Qt's buffer is empty (so in order), into the kept bytes:
    // through Qt, each read would take fresh megabytes of memory only to
    // free them again.
    const int descriptor = int(socket_.socketDescriptor());
    const auto until = std::chrono::steady_clock::now() + kPieceTime;
    for (std::uint64_t drained = 0; drained < kDrainedPerPiece;) {
        // Only what is there: the connection's end and its errors stay for Qt.
        int pending = 0;
        if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &pending) != 0) {
            break;
        }
        if (pending <= 0) {
            // A flood's sender may be a moment behind: amid one (bytes left
            // out already), more is waited for, briefly. A reply is not kept
            // waiting.
            if (got.discarded == 0 && got.bytes.size() <= newest) {
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd more{descriptor, POLLIN, 0};
            if (left.count() <= 0 ||
                ::poll(&more, 1, int(std::min<qint64>(left.count(), 1))) <= 0 ||
                ::ioctl(descriptor, FIONREAD, &pending) != 0 || pending <= 0) {
                break;
            }
        }
        const std::size_t at = got.bytes.size();
        got.bytes.resize(at + std::min(std::size_t(pending), kDrainChunk));
        const ssize_t read =
            ::recv(descriptor, got.bytes.data() + at, got.bytes.size() - at, MSG_DONTWAIT);
        got.bytes.resize(at + std::size_t(std::max<ssize_t>(read, 0)));
        if (read <= 0) {
            break;
        }
        drained += std::uint64_t(read);
        // Cut only once twice the kept bytes are in: each moves once at most.
        if (got.bytes.size() > 2 * newest + kDrainChunk) {
            got.discarded += DropOldest(got.bytes, newest);
        }
    }
    got.discarded += DropOldest(got.bytes, newest);
    return got;
}

void QtSocketControl::Close()
{
    ++generation_;
    peerEnding_ = PeerEnding::None;
    releaseWatch();
    // abort() reports the disconnection at once; nobody asked for that news.
    const QSignalBlocker quiet(socket_);
    socket_.abort();
}

std::string QtSocketControl::endpoint() const
{
    return EndpointText(host_, port_);
}

}  // namespace zentrik
