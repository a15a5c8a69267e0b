// zentrik-track's web view (--serve) as a browser meets it: the real program
// steering the simulated robot, a plain HTTP client on loopback. The cycles'
// events are stdout's lines; the frames follow the rate asked for; a viewer
// that stops reading holds no cycle; the token and Host rules; at most 16
// viewers; every bad request answered and closed; a POST's change in the
// next cycle's line and in the recording.

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "tests/e2e/HttpClient.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/sim/SimProcess.h"

using namespace zentrik::e2e;
using zentrik::simtest::SimProcess;

namespace {

// Tests put it unescaped into a query, a header and an HTML attribute, so it keeps to letters,
// digits and hyphens.
const QByteArray kToken = "test-token-0123456789";
// The simulated target, centred from the start: the robot holds course and
// every frame shows the bar in the middle.
const QStringList kCentredSim{"--start-bearing", "0", "--fps", "30"};

// Text that is not a JSON object gives an empty object rather than an error, so a caller then
// finds its keys missing.
QJsonObject Json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// zentrik-track against the simulator, serving at `address` (loopback
// unless given); its first cycle is in before the test goes on, so the
// server listens.
struct ServedRun {
    // Starts the simulator and then the tracker, but does not wait: each test calls waitForCycles
    // before it connects. The port is chosen here, so the test knows the URL without reading it
    // from the output.
    explicit ServedRun(const QStringList& extra = {}, const QHostAddress& bound = {},
                       const QStringList& simArguments = kCentredSim)
        : sim(simArguments), port(closedPort()), address(bound)
    {
        // A null address stands for the default, so callers can pass QHostAddress() to mean
        // loopback.
        if (address.isNull()) {
            address = QHostAddress(QHostAddress::LocalHost);
        }
        const QString served = address == QHostAddress(QHostAddress::LocalHost)
                                   ? QString::number(port)
                                   : address.toString() + ":" + QString::number(port);
        // Built in the body because it needs the simulator's ports and the final address. `extra`
        // comes last, after the arguments that all these runs share.
        track =
            std::make_unique<TrackProcess>(linkArguments(sim.streamUrl(), sim.controllerPort()) +
                                           QStringList{"--target", "220,40,40", "--tolerance", "40",
                                                       "--interval", "0", "--serve", served} +
                                           extra);
    }

    // Where a client connects: a wildcard is reached on loopback.
    QHostAddress reached() const
    {
        return address == QHostAddress(QHostAddress::AnyIPv4)
                   ? QHostAddress(QHostAddress::LocalHost)
                   : address;
    }
    // The value for the Host header. The server checks it, so it has to name the address and port
    // that the client really connects to.
    QByteArray host() const
    {
        return (reached().toString() + ":" + QString::number(port)).toUtf8();
    }
    // Sends the request and returns without waiting for an answer. The caller owns the connection
    // and keeps a viewer alive by holding on to it.
    std::unique_ptr<HttpClient> open(const QByteArray& request) const
    {
        auto client = std::make_unique<HttpClient>(reached(), port);
        client->send(request);
        return client;
    }
    std::unique_ptr<HttpClient> get(const QByteArray& target,
                                    const QList<QByteArray>& headers = {}) const
    {
        return open(Request("GET", target, host(), headers));
    }

    // Members are destroyed in reverse order, so the tracker goes before the simulator it is
    // connected to.
    SimProcess sim;
    quint16 port;
    QHostAddress address;
    std::unique_ptr<TrackProcess> track;
};

// An answer that refuses: its status, one line of text, and the close.
void CheckRefusal(HttpClient& client, int status, const QString& says = {})
{
    // A failed check leaves only this function; the test that called it goes on, already marked as
    // failed. Waiting for the close first means the body is complete when it is examined.
    QVERIFY2(client.waitForClose(), client.received().constData());
    QCOMPARE(client.status(), status);
    const QString body = QString::fromUtf8(client.body());
    // Exactly one newline, and that at the end: one line of text and nothing after it.
    QVERIFY2(body.endsWith('\n') && body.count('\n') == 1, qPrintable(body));
    QVERIFY2(body.contains(says), qPrintable(body));
}

// This machine's first address other than loopback; null when it has none.
QHostAddress OwnAddress()
{
    // IPv4 only, because ServedRun joins address and port with a colon, and an IPv6 address would
    // need brackets for that.
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        if (!own.isLoopback() && own.protocol() == QAbstractSocket::IPv4Protocol) {
            return own;
        }
    }
    return {};
}

}  // namespace

// The tests share no state: each starts processes of its own, so a viewer or a changed setting
// from one cannot reach the next.
class TrackServeTest : public QObject {
    Q_OBJECT

private slots:
    // Joins after five cycles have run and compares the event stream, object by object, with what
    // the same process printed on stdout.
    void events_are_the_cycles_stdout_prints_then_health()
    {
        ServedRun run({"--serve-token", kToken});
        QVERIFY2(run.track->waitForCycles(5), qPrintable(run.track->transcript()));
        auto events = run.get("/events");
        // The cycles so far come first, from the first on, then the live
        // ones, in order; and within a second or two the health.
        QVERIFY2(events->waitFor([](const QByteArray& received) {
            // The events start after the blank line that ends the head, hence the four bytes
            // skipped. Waiting for the second health event leaves time for live cycles to come
            // between.
            const auto parsed = StreamEvents(received.mid(received.indexOf("\r\n\r\n") + 4));
            return std::count_if(parsed.begin(), parsed.end(),
                                 [](const auto& event) { return event.first == "health"; }) >= 2;
        }),
                 events->received().right(500).constData());
        QCOMPARE(events->status(), 200);
        QVERIFY(events->header("Content-Type").startsWith("text/event-stream"));
        // Without this header a browser does not let a page from another origin read the answer.
        QVERIFY(events->header("Access-Control-Allow-Origin").isEmpty());

        const auto parsed = StreamEvents(events->body());
        // Cycle numbers start at 1 and must rise by one with each event, health events aside. A
        // gap, a repeat or a replay that starts late breaks the count.
        long long expected = 1;
        for (const auto& [name, data] : parsed) {
            if (name == "health") {
                const QJsonObject health = Json(data);
                QVERIFY2(health["cycles_per_second"].toDouble() > 0, data.constData());
                QVERIFY2(health["latency_ms"].toObject().contains("median"), data.constData());
                QVERIFY2(health["latency_ms"].toObject().contains("p95"), data.constData());
                // Only numbers are held to this; latency_ms is an object and passes.
                for (const QString& key : health.keys()) {
                    // Absent, never 0, where the machine cannot say.
                    QVERIFY2(!health[key].isDouble() || health[key].toDouble() != 0.0,
                             data.constData());
                }
                continue;
            }
            QCOMPARE(name, QByteArray("cycle"));
            const QJsonObject cycle = Json(data);
            QCOMPARE(cycle["cycle"].toInteger(), expected);
            // The line must already have been read from stdout, or the index below would be out of
            // range: cycle 1 is entry 0.
            QVERIFY(run.track->cycles().size() >= expected);
            QCOMPARE(cycle, run.track->cycles()[qsizetype(expected - 1)]);
            ++expected;
        }
        // The five cycles awaited at the start bring `expected` to 6, so a higher value means at
        // least one more event came.
        QVERIFY2(expected > 6, "no live cycle came after those already run");
    }

    void frames_follow_the_rate_asked_for_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("default scale 2") << 0;
        QTest::newRow("scale 1") << 1;
        QTest::newRow("scale 4") << 4;
    }

    // Two viewers watch the same run at the same scale, one slower than the cycles and one asking
    // for far more than they deliver. A scale of 0 in the row means that the request names none.
    void frames_follow_the_rate_asked_for()
    {
        QFETCH(int, scale);
        ServedRun run;
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        const QByteArray size = scale ? "&scale=" + QByteArray::number(scale) : "";
        auto slow = run.get("/frames.mjpg?fps=2" + size);
        auto fast = run.get("/frames.mjpg?fps=1000" + size);
        QVERIFY(fast->waitFor(
            [](const QByteArray& received) { return received.contains("\r\n\r\n"); }));
        QCOMPARE(fast->status(), 200);
        QCOMPARE(fast->header("Content-Type"),
                 QByteArray("multipart/x-mixed-replace; boundary=zentrikframe"));
        // Both viewers connected before the clock started, so a few parts may already be in. The
        // margins of 2 in the limits below allow for that.
        QElapsedTimer watched;
        watched.start();
        const qsizetype firstCycle = run.track->cycles().size();
        // Over 60 cycles the fast viewer must have 30 to 62 parts. If they take two seconds, the
        // slow one may have at most 2 * 2 + 2 = 6.
        QVERIFY2(run.track->waitForCycles(int(firstCycle) + 60),
                 qPrintable(run.track->transcript()));
        const qsizetype cycles = run.track->cycles().size() - firstCycle;
        const double seconds = double(watched.elapsed()) / 1000.0;
        const qsizetype slowParts = FrameParts(slow->body()).size();
        const qsizetype fastParts = FrameParts(fast->body()).size();

        // Above the cycles' rate a viewer gets the cycles' rate: about one
        // part a cycle, never more (the newest may still be on its way).
        QVERIFY2(fastParts >= cycles / 2 && fastParts <= cycles + 2,
                 qPrintable(QString("%1 parts over %2 cycles").arg(fastParts).arg(cycles)));
        // At 2 a second, never more than 2 a second, and some.
        QVERIFY2(slowParts >= 1 && slowParts <= 2 * seconds + 2,
                 qPrintable(QString("%1 parts in %2 s").arg(slowParts).arg(seconds)));
        // Shows that the rate asked for makes a difference, which the two limits alone do not.
        QVERIFY(slowParts < fastParts);

        // Each part is the frame drawn as the tuner draws it: the matched
        // bar in the middle stays red, at the size asked for.
        const QImage frame = QImage::fromData(FrameParts(fast->body()).last(), "JPEG");
        // The picture is 160 x 120 before scaling, so the default gives 320 x 240 and scale 4
        // gives 640 x 480. The point looked at scales along with it and stays on the bar.
        const int k = scale ? scale : 2;
        QCOMPARE(frame.size(), QSize(160 * k, 120 * k));
        const QColor middle = frame.pixelColor(80 * k, 50 * k);
        // The bounds are loose because JPEG does not keep colours exactly.
        QVERIFY2(middle.red() > 150 && middle.green() < 100 && middle.blue() < 100,
                 qPrintable(middle.name()));
    }

    // Connects two viewers that never read, lets 300 cycles pass, and then looks at how much was
    // kept for the frame viewer.
    void a_viewer_that_stops_reading_holds_no_cycle()
    {
        ServedRun run;
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        // Neither viewer reads: the kernel's buffers fill, and the server's
        // sends can go nowhere.
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (const QByteArray target : {"/frames.mjpg?fps=1000&scale=4", "/events"}) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            // With room for one byte Qt stops taking data from the kernel, so TCP itself holds the
            // server back. An unlimited buffer would go on reading whenever the event loop runs.
            socket->setReadBufferSize(1);
            socket->connectToHost(run.reached(), run.port);
            QVERIFY(socket->waitForConnected(kSafetyMs));
            socket->write(Request("GET", target, run.host()));
            // Pushes the request out now, without waiting for the event loop.
            socket->flush();
            // Keeps the connection open past the loop. The frame viewer goes in first, which is
            // why front() finds it below.
            stalled.push_back(std::move(socket));
        }
        // 300 cycles of 4x frames are megabytes, far more than the buffers
        // hold; the cycles go on all the same.
        const qsizetype before = run.track->cycles().size();
        QVERIFY2(run.track->waitForCycles(int(before) + 300), qPrintable(run.track->transcript()));

        // With the camera held, no frame comes: what the frame viewer then
        // finds is what the system's buffers held and at most one part
        // more. The rest was skipped, not kept.
        ::kill(pid_t(run.sim.pid()), SIGSTOP);
        QTcpSocket& frames = *stalled.front();
        // Zero lifts the limit, so everything the system still holds can now be read.
        frames.setReadBufferSize(0);
        QByteArray received;
        // Ends after 1.5 s without data. That works only while the simulator is stopped; a camera
        // still delivering would keep bringing new parts.
        while (frames.waitForReadyRead(1500)) {
            received += frames.readAll();
        }
        ::kill(pid_t(run.sim.pid()), SIGCONT);
        // Counted by boundary lines. The simulator was set going again before the check, since a
        // failed check leaves the function at once.
        const qsizetype parts = received.count("--zentrikframe\r\n");
        QVERIFY2(
            parts >= 1 && parts <= 30,
            qPrintable(
                QString("%1 parts kept over 300 cycles for a viewer that read none").arg(parts)));
    }

    // Each row is one request and the status it must get. On loopback a GET is open and a POST
    // needs the token; on any other address both need it.
    void token_rules_data()
    {
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("tokenHeader");  // X-Zentrik-Token's value, or empty
        QTest::addColumn<int>("status");
        // A whole header line, name included, because the test adds it to the headers as it
        // stands.
        const QByteArray good = "X-Zentrik-Token: " + kToken;
        const QByteArray post = "POST";
        QTest::newRow("loopback: a GET needs none")
            << true << QByteArray("GET") << QByteArray("/events") << QByteArray() << 200;
        QTest::newRow("loopback: a POST without")
            << true << post << QByteArray("/settings") << QByteArray() << 401;
        // Same length as the right one and different only in its last character, so a comparison
        // that stops short would let it through.
        QTest::newRow("loopback: a POST with a wrong one")
            << true << post << QByteArray("/settings")
            << QByteArray("X-Zentrik-Token: test-token-0123456788") << 401;
        // A POST counts only the header. Any page can make a browser send a query, but a custom
        // header from another origin needs the server's consent first.
        QTest::newRow("loopback: a POST with it in the query")
            << true << post << QByteArray("/settings?token=" + kToken) << QByteArray() << 401;
        QTest::newRow("loopback: a POST with it")
            << true << post << QByteArray("/settings") << good << 204;
        // The page carries the token in its markup, so off loopback even the page is given only to
        // those who have it.
        QTest::newRow("elsewhere: a GET without")
            << false << QByteArray("GET") << QByteArray("/") << QByteArray() << 401;
        QTest::newRow("elsewhere: a wrong one")
            << false << QByteArray("GET") << QByteArray("/events?token=x") << QByteArray() << 401;
        QTest::newRow("elsewhere: in the query")
            << false << QByteArray("GET") << QByteArray("/events?token=" + kToken) << QByteArray()
            << 200;
        QTest::newRow("elsewhere: in the header")
            << false << QByteArray("GET") << QByteArray("/frames.mjpg") << good << 200;
        QTest::newRow("elsewhere: a POST with it")
            << false << post << QByteArray("/settings") << good << 204;
    }

    void token_rules()
    {
        QFETCH(bool, loopback);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, tokenHeader);
        QFETCH(int, status);
        // Off loopback: this machine's own address where it has one, else
        // every address (a wildcard, which needs the token too).
        const QHostAddress own = OwnAddress();
        // The three cases in turn: loopback, for which a null address is passed; the wildcard when
        // the machine has no address of its own; and otherwise that address.
        ServedRun run({"--serve-token", kToken}, loopback ? QHostAddress()
                                                 : own.isNull()
                                                     ? QHostAddress(QHostAddress::AnyIPv4)
                                                     : own);
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        QList<QByteArray> headers;
        if (!tokenHeader.isEmpty()) {
            headers << tokenHeader;
        }
        QByteArray body;
        // The POST is valid in every other way, so the token alone decides. It sets the tolerance
        // that the run already has.
        if (method == "POST") {
            headers << "Content-Type: application/json";
            body = R"({"tolerance":40})";
        }
        auto client = run.open(Request(method, target, run.host(), headers, body));
        // A refusal closes the connection, so its body can be checked whole. Event and frame
        // streams stay open, so for a success only the head is awaited.
        if (status >= 400) {
            CheckRefusal(*client, status, status == 401 ? "token" : "");
        } else {
            QVERIFY(client->waitFor(
                [](const QByteArray& received) { return received.contains("\r\n\r\n"); }));
            QCOMPARE(client->status(), status);
        }
        QVERIFY(client->header("Access-Control-Allow-Origin").isEmpty());
    }

    // No token is given, so the program makes one. The only way to learn it is the URL on stderr,
    // which the test takes apart and then uses.
    void a_token_made_at_start_is_printed_once_with_the_url_off_loopback()
    {
        const QHostAddress own = OwnAddress();
        ServedRun run({}, own.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : own);
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        // stderr and stdout are separate pipes, so the first cycle's line may be read before the
        // line with the URL, even if that was written earlier.
        QTRY_VERIFY_WITH_TIMEOUT(!run.track->errorLines().isEmpty(), kSafetyMs);
        const QStringList lines = run.track->errorLines().filter("?token=");
        QCOMPARE(lines.size(), 1);
        // The URL is the last word on its line; the token is all that follows "?token=".
        const QString url = lines.first().section(' ', -1);
        QVERIFY2(url.startsWith("http://") && url.contains(":" + QString::number(run.port) + "/"),
                 qPrintable(url));
        const QByteArray token = url.section("?token=", 1).toUtf8();
        QCOMPARE(token.size(), 22);
        auto page = run.get("/?token=" + token);
        QVERIFY(page->waitForClose());
        QCOMPARE(page->status(), 200);
        // The page repeats the token it was opened with, so its own requests can carry it.
        QVERIFY(page->body().contains("content=\"" + token + "\""));
    }

    // On loopback the page needs no token and hands it out, so that its POSTs are accepted.
    void the_page_carries_its_token_and_its_policy_on_loopback()
    {
        ServedRun run({"--serve-token", kToken});
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        // A token given on the command line is known to the user, and stderr does not repeat it.
        QVERIFY(run.track->errorLines().filter("token").isEmpty());
        auto page = run.get("/");
        QVERIFY(page->waitForClose());
        QCOMPARE(page->status(), 200);
        QCOMPARE(page->header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        // Compared word for word, so a change to the page's policy has to be made here too.
        QCOMPARE(page->header("Content-Security-Policy"),
                 QByteArray("default-src 'self'; img-src 'self' blob: data:; style-src "
                            "'unsafe-inline' 'self'; script-src 'unsafe-inline' 'self'"));
        QCOMPARE(page->header("X-Content-Type-Options"), QByteArray("nosniff"));
        // The page holds the token, so no cache may keep a copy.
        QCOMPARE(page->header("Cache-Control"), QByteArray("no-store"));
        QVERIFY(page->body().contains("<meta name=\"zentrik-token\" content=\"" + kToken + "\">"));
    }

    void host_must_name_the_server_data()
    {
        QTest::addColumn<QByteArray>("host");  // %1: the port
        QTest::addColumn<int>("status");
        QTest::newRow("localhost") << QByteArray("localhost:%1") << 200;
        // A foreign name can be made to resolve to this machine, and a browser would then treat
        // the server as part of that site. The Host header still shows the foreign name, so it is
        // refused.
        QTest::newRow("a rebinding name") << QByteArray("attacker.example:%1") << 421;
        QTest::newRow("another port") << QByteArray("127.0.0.1:1") << 421;
    }

    void host_must_name_the_server()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        ServedRun run;
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        auto client =
            run.open(Request("GET", "/", host.replace("%1", QByteArray::number(run.port))));
        QVERIFY(client->waitForClose());
        QCOMPARE(client->status(), status);
    }

    // Event and frame viewers count towards one limit, so the sixteen are eight of each.
    void the_seventeenth_viewer_is_refused_until_one_goes()
    {
        ServedRun run;
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        std::vector<std::unique_ptr<HttpClient>> viewers;
        for (int i = 0; i < 16; ++i) {
            viewers.push_back(run.get(i % 2 ? "/events" : "/frames.mjpg?fps=1"));
            // Each answer is awaited before the next request, so all sixteen are surely admitted
            // when the next one asks.
            QVERIFY(viewers.back()->waitFor(
                [](const QByteArray& received) { return received.contains("\r\n\r\n"); }));
            QCOMPARE(viewers.back()->status(), 200);
        }
        // The page itself is no viewer: it is still served.
        auto page = run.get("/");
        QVERIFY(page->waitForClose());
        QCOMPARE(page->status(), 200);

        auto refused = run.get("/events");
        CheckRefusal(*refused, 503, "too many viewers (16): close another view first");
        // Drops the connection at once, without a graceful close.
        viewers.front()->socket().abort();
        viewers.erase(viewers.begin());
        // The server notices the closed connection in its own time, so a new client asks again and
        // again until one is admitted. Each refused one is dropped before the next try.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto again = run.get("/frames.mjpg");
                return again->waitFor([](const QByteArray& received) {
                    return received.contains("\r\n\r\n");
                }) && again->status() == 200;
            }(),
            kSafetyMs);
    }

    // The requests are written out byte for byte, since several are malformed on purpose. Apart
    // from its one fault each is meant to be in order, so the status shows which rule caught it.
    void a_bad_request_is_answered_and_closed_data()
    {
        QTest::addColumn<QByteArray>("request");  // %1: the Host
        QTest::addColumn<int>("status");
        // Two header lines without a final line break; each request that uses them adds its own.
        const QByteArray json = "Content-Type: application/json\r\nX-Zentrik-Token: " + kToken;
        QTest::newRow("huge headers")
            << QByteArray("GET / HTTP/1.1\r\nHost: %1\r\nX-Big: " + QByteArray(9000, 'b') +
                          "\r\n\r\n")
            << 431;
        // Has no Host either, yet must get 414 rather than 400: the length of the request line is
        // judged first.
        QTest::newRow("huge path")
            << QByteArray("GET /" + QByteArray(9000, 'p') + " HTTP/1.1\r\n\r\n") << 414;
        QTest::newRow("huge body")
            << QByteArray("POST /settings HTTP/1.1\r\nHost: %1\r\n" + json +
                          "\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, ' '))
            << 413;
        QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("unknown path")
            << QByteArray("GET /etc/passwd HTTP/1.1\r\nHost: %1\r\n\r\n") << 404;
        QTest::newRow("another method")
            << QByteArray("DELETE /events HTTP/1.1\r\nHost: %1\r\n\r\n") << 405;
        // A browser asks this way before it sends a JSON POST from another origin. Refused here,
        // it does not send the POST.
        QTest::newRow("a preflight")
            << QByteArray("OPTIONS /settings HTTP/1.1\r\nHost: %1\r\n\r\n") << 405;
        QTest::newRow("fps below 0.1")
            << QByteArray("GET /frames.mjpg?fps=0.05 HTTP/1.1\r\nHost: %1\r\n\r\n") << 400;
        QTest::newRow("fps not a number")
            << QByteArray("GET /frames.mjpg?fps=fast HTTP/1.1\r\nHost: %1\r\n\r\n") << 400;
        QTest::newRow("scale 5") << QByteArray(
                                        "GET /frames.mjpg?scale=5 HTTP/1.1\r\nHost: %1\r\n\r\n")
                                 << 400;
        // The type is one that a plain HTML form can send without asking first, so it is refused
        // even with the right token.
        QTest::newRow("a form's type")
            << QByteArray("POST /settings HTTP/1.1\r\nHost: %1\r\nX-Zentrik-Token: " + kToken +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 11\r\n\r\ntolerance=3")
            << 415;
        // One above 255. The length of 17 fits the body exactly, so only the value is wrong.
        QTest::newRow("a number out of range")
            << QByteArray("POST /settings HTTP/1.1\r\nHost: %1\r\n" + json +
                          "\r\nContent-Length: 17\r\n\r\n{\"tolerance\":256}")
            << 400;
        // The blank line that ends a head never comes, so the answer can only come from the
        // server's own time limit.
        QTest::newRow("slowloris: a head that never ends")
            << QByteArray("GET / HTTP/1.1\r\nHost: %1\r\nX-Slow: 1\r\n") << 408;
    }

    void a_bad_request_is_answered_and_closed()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ServedRun run({"--serve-token", kToken});
        QVERIFY2(run.track->waitForCycles(1), qPrintable(run.track->transcript()));
        // The address is known only now that the run exists, so it is filled in here.
        auto client = run.open(request.replace("%1", run.host()));
        CheckRefusal(*client, status);
    }

    // Posts two changes in turn and follows each through the cycles on stdout, then through the
    // file that the run recorded.
    void a_post_changes_the_next_cycle_and_the_recording()
    {
        // Declared before the run, so the folder is removed only after the process writing to it
        // has gone.
        QTemporaryDir folder;
        const QString recording = folder.filePath("run");
        ServedRun run({"--serve-token", kToken, "--record", recording});
        QVERIFY2(run.track->waitForCycles(3), qPrintable(run.track->transcript()));
        // The type carries a charset here, which must be accepted as well as the bare one.
        const QList<QByteArray> json{"Content-Type: application/json; charset=utf-8",
                                     "X-Zentrik-Token: " + kToken};

        // A pick on the bar in the middle takes its red, as in the window.
        auto post = run.open(
            Request("POST", "/settings", run.host(), json, R"({"pick":[80,60],"tolerance":30})"));
        QVERIFY(post->waitForClose());
        QCOMPARE(post->status(), 204);
        // Counted after the answer, and three more cycles awaited, so that the last one has run
        // with the new settings.
        const qsizetype picked = run.track->cycles().size();
        QVERIFY(run.track->waitForCycles(int(picked) + 3));
        QVERIFY(run.track->cycles().last()["matches"].toInt() > 0);

        // A colour nothing shows, with no tolerance: nothing matches, so the
        // target stays as posted, cycle after cycle.
        post = run.open(
            Request("POST", "/settings", run.host(), json, R"({"target":[1,2,3],"tolerance":0})"));
        QVERIFY(post->waitForClose());
        QCOMPARE(post->status(), 204);
        const qsizetype answered = run.track->cycles().size();
        QVERIFY(run.track->waitForCycles(int(answered) + 3));
        // Index of the first cycle with the posted target, or -1 until one is found. Once it is
        // set, each later cycle must show that target too.
        qsizetype changed = -1;
        // The search starts at the cycles after the pick, so it covers those before, during and
        // after the second POST.
        for (qsizetype i = picked; i < run.track->cycles().size(); ++i) {
            const bool posted = run.track->cycles()[i]["target"].toArray() == QJsonArray{1, 2, 3};
            QVERIFY2(changed < 0 || posted, "the posted target did not stay");
            changed = posted && changed < 0 ? i : changed;
        }
        // At the next cycle: the one under way when the answer came may
        // have read its target already.
        QVERIFY2(
            changed >= 0 && changed <= answered + 1,
            qPrintable(
                QString("first at cycle %1, answered after %2").arg(changed + 1).arg(answered)));
        // With tolerance 0 only the exact colour would match, and no pixel has it.
        QCOMPARE(run.track->cycles()[changed]["matches"].toInt(), 0);

        // The recording is read only after the process has ended, so that all its lines are
        // written.
        run.track->sendSignal(SIGINT);
        QVERIFY(run.track->waitForEnd());
        QFile lines(recording + "/cycles.jsonl");
        QVERIFY(lines.open(QIODevice::ReadOnly));
        // The recording's lines show what each cycle scanned with.
        bool sawPicked = false;
        bool sawPosted = false;
        // The part after the last line break is empty and becomes an empty object. Its missing
        // tolerance reads as 0, but its missing target is not 1, 2, 3, so it counts for nothing.
        for (const QByteArray& line : lines.readAll().split('\n')) {
            const QJsonObject cycle = Json(line);
            const QJsonArray read = cycle["read_target"].toArray();
            // Only the pick sets a tolerance of 30, so this finds the cycles it governed. Their
            // target must be a red, listed red first.
            if (cycle["read_tolerance"].toInt() == 30) {
                QVERIFY2(read[0].toInt() > 150 && read[1].toInt() < 100 && read[2].toInt() < 100,
                         line.constData());
                sawPicked = true;
            }
            // Target and tolerance came in one POST, so they must show up in the same cycle.
            sawPosted |= read == QJsonArray{1, 2, 3} && cycle["read_tolerance"].toInt() == 0;
        }
        QVERIFY(sawPicked);
        QVERIFY(sawPosted);
    }

    // Starts the tracker directly, because ServedRun picks a free port and this test needs one
    // that is taken.
    void an_address_in_use_ends_the_run_before_it_steers()
    {
        SimProcess sim(kCentredSim);
        QTcpServer taken;
        // Port 0 lets the system choose; `taken` holds it until the test ends.
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        TrackProcess track(linkArguments(sim.streamUrl(), sim.controllerPort()) +
                           QStringList{"--serve", QString::number(taken.serverPort())});
        QVERIFY(track.waitForEnd());
        QCOMPARE(track.exitCode(), 1);
        // No cycle at all: the server must be listening before the first one runs, so a run that
        // cannot be watched never turns the robot.
        QVERIFY(track.cycles().isEmpty());
        QVERIFY2(track.errorLines().size() == 1 &&
                     track.errorLines().first().startsWith("zentrik-track: --serve ") &&
                     track.errorLines().first().contains("--serve"),
                 qPrintable(track.transcript()));
    }
};

// QTEST_MAIN picks the application class by the Qt modules linked in; this test decodes its frames
// with QImage, from the GUI module.
QTEST_MAIN(TrackServeTest)
#include "tst_e2e_track_serve.moc"
