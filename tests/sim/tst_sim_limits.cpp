// The simulator under load, as anyone who reaches it over the network with
// --bind can load it: more clients than it serves, requests that never
// finish, a client that floods commands and never reads the replies, and
// the process's limit of open files. It stays up, answers the next client,
// and logs each limit once.

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>
#include <QtTest>
#include <memory>
#include <vector>

#include "tests/sim/SimProcess.h"

using namespace zentrik::simtest;

namespace {

constexpr int kMostClients = 64;

std::unique_ptr<QTcpSocket> Connected(quint16 port, int waitMs = kSafetyMs)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", port);
    if (!socket->waitForConnected(waitMs)) {
        return nullptr;
    }
    return socket;
}

// A new client's turn is answered. Short waits: a server that has not
// taken the client yet is asked again by the caller.
bool ControllerServes(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(2000)) {
        return false;
    }
    socket.write("*ROBOT*TL1");
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(2000)) {
        reply += socket.readAll();
    }
    return reply.startsWith("OK TL heading ");
}

bool CameraServes(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(2000)) {
        return false;
    }
    socket.write("GET /snapshot.jpg HTTP/1.0\r\n\r\n");
    QByteArray response;
    while (socket.waitForReadyRead(2000)) {
        response += socket.readAll();
    }
    return response.startsWith("HTTP/1.0 200 OK\r\n") && response.contains("\r\n\r\n\xFF\xD8");
}

// Whether `served` comes true within the safety net. Not QTRY_VERIFY: that
// counts its steps rather than the time, and each try here can take seconds.
bool Eventually(const std::function<bool()>& served)
{
    return QTest::qWaitFor(served, kSafetyMs);
}

int Count(const QString& text, const QString& part)
{
    return int(text.count(part));
}

}  // namespace

class SimLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void each_server_serves_64_clients_and_refuses_the_next_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QByteArray>("refusal");  // what a refused client receives
        QTest::newRow("controller") << false << QByteArray();
        QTest::newRow("camera") << true << QByteArray("HTTP/1.0 503 Service Unavailable\r\n");
    }

    void each_server_serves_64_clients_and_refuses_the_next()
    {
        QFETCH(bool, camera);
        QFETCH(QByteArray, refusal);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        const quint16 port = camera ? sim.cameraPort() : sim.controllerPort();
        std::vector<std::unique_ptr<QTcpSocket>> served;
        for (int i = 0; i < kMostClients; ++i) {
            served.push_back(Connected(port));
            QVERIFY(served.back());
        }
        auto extra = Connected(port);
        QVERIFY(extra);
        bool closed = false;
        const QByteArray told = readUntilClosed(*extra, &closed);
        QVERIFY(closed);
        QVERIFY2(told.startsWith(refusal) && (camera || told.isEmpty()), told.constData());

        // Those it took are served as ever; one that leaves makes room.
        if (!camera) {
            served[0]->write("*ROBOT*TL1");
            QCOMPARE(readReplyLines(*served[0], 1).size(), 1);
        }
        served[0].reset();
        QVERIFY(Eventually([&] { return camera ? CameraServes(port) : ControllerServes(port); }));
        const QString name = camera ? "camera" : "controller";
        QTRY_COMPARE(Count(sim.errorOutput(), name + ": 64 clients connected, the most it serves"),
                     1);
    }

    void a_request_not_whole_within_10_s_is_answered_408_and_closed()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        auto halfSent = Connected(sim.cameraPort());
        auto silent = Connected(sim.cameraPort());
        QVERIFY(halfSent && silent);
        halfSent->write("GET /stream.mjpg HTTP/1.0\r\nHost: robot\r\n");
        for (QTcpSocket* client : {halfSent.get(), silent.get()}) {
            bool closed = false;
            const QByteArray told = readUntilClosed(*client, &closed);
            QVERIFY(closed);
            QVERIFY2(told.startsWith("HTTP/1.0 408 Request Timeout\r\n"), told.constData());
        }
        QVERIFY(CameraServes(sim.cameraPort()));
        QTRY_COMPARE(Count(sim.errorOutput(), "sent no whole request within 10 s"), 1);
    }

    void a_client_that_never_reads_its_replies_is_closed_past_1_mib()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        // A raw socket with a small receive window: replies pile up in the
        // simulator, not here.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sim.controllerPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QByteArray commands;
        for (int i = 0; i < 10000; ++i) {
            commands += "*ROBOT*TL1";
        }
        // 60 MB of commands would raise 110 MB of replies; it must stop far sooner.
        bool cut = false;
        for (int round = 0; round < 600 && !cut; ++round) {
            cut = ::send(fd, commands.constData(), std::size_t(commands.size()), MSG_NOSIGNAL) < 0;
        }
        ::close(fd);
        QVERIFY2(cut, "the simulator took 60 MB of commands without closing the connection");
        QVERIFY(ControllerServes(sim.controllerPort()));
        QTRY_COMPARE(Count(sim.errorOutput(), "without reading the replies"), 1);
    }

    void near_the_open_files_limit_it_pauses_and_both_servers_accept_again()
    {
        SimProcess sim({}, [] {
            const rlimit few{40, 40};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        std::vector<std::unique_ptr<QTcpSocket>> hogs;
        // More than it can take: the kernel completes the rest in the
        // listening queue, or lets them wait.
        for (int i = 0; i < 60; ++i) {
            if (auto hog = Connected(sim.controllerPort(), 1000)) {
                hogs.push_back(std::move(hog));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(sim.errorOutput().contains("almost no file descriptor free"),
                                 kSafetyMs);
        hogs.clear();
        // Both servers take clients again, the one that did not hit the limit too.
        QVERIFY2(Eventually([&] { return CameraServes(sim.cameraPort()); }),
                 qPrintable(sim.errorOutput()));
        QVERIFY2(Eventually([&] { return ControllerServes(sim.controllerPort()); }),
                 qPrintable(sim.errorOutput()));
        QVERIFY2(Count(sim.errorOutput(), "almost no file descriptor free") == 1,
                 qPrintable(sim.errorOutput()));
    }
};

QTEST_GUILESS_MAIN(SimLimitsTest)
#include "tst_sim_limits.moc"
