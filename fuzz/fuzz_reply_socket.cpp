// The reply's way through a real TCP link: a controller on 127.0.0.1 writes
// arbitrary bytes in arbitrary pieces, one after another, and the socket
// control hands them out through its DataArrival event and GetData. Nothing
// may be lost, repeated or reordered: what GetData returns, joined, is what
// was sent. Read as the window reads, keeping only the newest bytes of each
// piece (GetNewestData), every byte is either handed out or counted as
// discarded, once and in order.
//
// Input: the first byte's low bit says whether the controller waits for
// each piece to arrive before writing the next; the next bit, whether the
// control hands out whole pieces or only their newest, as many as the
// first byte's other six bits say; the rest is split into pieces as for
// the reply log.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReplyPieces.h"
#include "platform/qt/EventPump.h"
#include "platform/qt/QtSocketControl.h"

namespace {

// A generous bound, only so that a lost byte ends the run instead of hanging
// it; loopback delivers in microseconds.
constexpr auto kArrivalLimit = std::chrono::seconds(20);

// One connection for the whole run, made once: the control as the client,
// the accepted socket as the controller.
struct Link {
    QTcpServer server;
    zentrik::QtSocketControl control;
    QTcpSocket* controller = nullptr;
    std::string received;
    // Reading as the window does: the newest `newest` bytes of each piece,
    // each checked against `sent` where it belongs, `accounted` on.
    std::optional<std::size_t> newest;
    std::string sent;
    std::size_t accounted = 0;
    bool connected = false;
};

Link* theLink = nullptr;

bool PumpUntil(const std::function<bool()>& done)
{
    zentrik::PumpEventsUntil(done, std::chrono::steady_clock::now() + kArrivalLimit);
    return done();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    theLink = new Link;  // lives as long as the process: libFuzzer never returns
    FUZZ_CHECK(theLink->server.listen(QHostAddress::LocalHost, 0), "cannot listen on 127.0.0.1: %s",
               theLink->server.errorString().toStdString().c_str());

    zentrik::SocketControl::Events events;
    events.connected = [] { theLink->connected = true; };
    events.dataArrival = [](std::int32_t) {
        Link& link = *theLink;
        if (!link.newest) {
            link.received += link.control.GetData();
            return;
        }
        const zentrik::QtSocketControl::Newest piece = link.control.GetNewestData(*link.newest);
        link.accounted += std::size_t(piece.discarded);
        FUZZ_CHECK(link.accounted + piece.bytes.size() <= link.sent.size() &&
                       link.sent.compare(link.accounted, piece.bytes.size(), piece.bytes) == 0,
                   "the %zu bytes handed out after %zu are not those sent there",
                   piece.bytes.size(), link.accounted);
        link.accounted += piece.bytes.size();
    };
    events.error = [](const std::string& message) {
        FUZZ_CHECK(false, "the link failed: %s", message.c_str());
    };
    events.closed = [] { FUZZ_CHECK(false, "the controller's side closed the link"); };
    theLink->control.setEvents(std::move(events));
    theLink->control.setProtocol(0);
    theLink->control.setRemoteHost("127.0.0.1");
    theLink->control.setRemotePort(theLink->server.serverPort());
    theLink->control.Connect();
    FUZZ_CHECK(
        PumpUntil([] { return theLink->connected && theLink->server.hasPendingConnections(); }),
        "the control did not connect to 127.0.0.1:%u", unsigned(theLink->server.serverPort()));
    theLink->controller = theLink->server.nextPendingConnection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    if (bytes == 0) {
        return 0;
    }
    Link& link = *theLink;
    const bool waitForEachPiece = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        link.newest = std::size_t(data[0] >> 2);
    } else {
        link.newest.reset();
    }
    // Bytes that have come through: handed out, or counted as discarded.
    const auto through = [&] { return link.newest ? link.accounted : link.received.size(); };
    std::string& sent = link.sent;
    for (const std::string& piece : zentrik::fuzz::ReplyPieces(data + 1, bytes - 1)) {
        FUZZ_CHECK(
            link.controller->write(piece.data(), qint64(piece.size())) == qint64(piece.size()),
            "the controller could not write %zu bytes", piece.size());
        link.controller->flush();
        sent += piece;
        if (waitForEachPiece) {
            FUZZ_CHECK(PumpUntil([&] { return through() >= sent.size(); }),
                       "%zu of %zu bytes arrived", through(), sent.size());
        }
    }
    FUZZ_CHECK(PumpUntil([&] { return through() >= sent.size(); }), "%zu of %zu bytes arrived",
               through(), sent.size());
    FUZZ_CHECK(through() == sent.size(), "%zu bytes came through, %zu were sent", through(),
               sent.size());
    FUZZ_CHECK(link.newest || link.received == sent,
               "GetData returned %zu bytes that differ from the %zu sent", link.received.size(),
               sent.size());
    link.received.clear();
    sent.clear();
    link.accounted = 0;
    return 0;
}
