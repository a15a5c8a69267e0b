// The socket control over a real TCP connection to a controller on
// loopback, and the link's set-up from the host prompt.

#include <QtTest>

#include "platform/ControlError.h"
#include "platform/qt/QtSocketControl.h"
#include "tests/support/ErrorFacts.h"
#include "tests/support/TestController.h"
#include "tracking/modImageProcess.h"
#include "zentrik/BuildInfo.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// The events a socket reported, in order.
struct EventLog {
    QStringList events;

    // The handlers write through `this`, so the events land in the log that made them, not in a
    // copy of it.
    SocketControl::Events hooks()
    {
        SocketControl::Events hooks;
        hooks.connected = [this] { events << "connected"; };
        // The count is that of the event: eleven bytes give "data 11".
        hooks.dataArrival = [this](std::int32_t n) { events << QString("data %1").arg(n); };
        hooks.error = [this](const std::string& message) {
            events << "error " + QString::fromStdString(message);
        };
        hooks.closed = [this] { events << "closed"; };
        return hooks;
    }
};

// Only starts the attempt. Callers that need the link up have to wait for isConnected(), or for
// the controller to have its client.
void ConnectTo(QtSocketControl& socket, quint16 port)
{
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(port);
    socket.Connect();
}

}  // namespace

class SocketTest : public QObject {
    Q_OBJECT

private slots:
    void connect_returns_at_once_and_reports_the_connection_later()
    {
        TestController controller;
        QtSocketControl socket;
        EventLog log;
        socket.setEvents(log.hooks());
        ConnectTo(socket, controller.port());
        // No events have been handled since Connect(), so neither the state nor the log may have
        // changed yet. The waits below run the event loop, and the news arrives there.
        QVERIFY(!socket.isConnected());
        QVERIFY(log.events.isEmpty());
        QTRY_COMPARE(log.events, QStringList{"connected"});
        QTRY_COMPARE(controller.connections(), 1);
    }

    void a_command_goes_out_as_the_bare_text()
    {
        TestController controller;
        QtSocketControl socket;
        ConnectTo(socket, controller.port());
        QTRY_VERIFY(socket.isConnected());
        socket.sendData(modImageProcess::kTurnLeftCommand);
        socket.sendData(modImageProcess::kTurnRightCommand);
        // The two commands run together: nothing is added before, between or after them, neither a
        // length nor a line end.
        QTRY_COMPARE(controller.received(), QByteArray("*ROBOT*TL1*ROBOT*TR1"));
    }

    // More than the socket takes at once: the rest goes through Qt's buffer,
    // and a command sent meanwhile waits behind it.
    void a_text_longer_than_the_socket_takes_goes_out_whole_and_in_order()
    {
        TestController controller;
        QtSocketControl socket;
        ConnectTo(socket, controller.port());
        QTRY_VERIFY(socket.isConnected());
        // 4 << 20 is 4,194,304 bytes.
        std::string text(4 << 20, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The pattern repeats every 23 letters, a to w, and 23 divides no power of two. A lost
            // or doubled block of 4096 bytes shifts what follows by 2 letters, so the comparison
            // notices.
            text[i] = char('a' + i % 23);
        }
        socket.sendData(text);
        socket.sendData(modImageProcess::kTurnLeftCommand);
        const QByteArray expected = QByteArray::fromStdString(text) + "*ROBOT*TL1";
        // Polls the size only, which is cheap, and compares the contents once all 4,194,314 bytes
        // are there: the text and the ten of the command.
        QTRY_COMPARE_WITH_TIMEOUT(controller.received().size(), expected.size(), 20000);
        // QVERIFY rather than QCOMPARE keeps megabytes of text out of a failure message.
        QVERIFY(controller.received() == expected);
    }

    void a_send_on_a_link_that_is_not_connected_throws()
    {
        QtSocketControl socket;
        socket.setRemoteHost("127.0.0.1");
        socket.setRemotePort(9);
        try {
            socket.sendData("*ROBOT*TL1");
            // Reached only when nothing was thrown. QFAIL records the failure and returns from the
            // test.
            QFAIL("no ControlError");
        } catch (const ControlError& error) {
            // The message has to name the action, the endpoint and the reason; an empty result
            // means that none is lacking.
            QCOMPARE(Lacking(error.what(), "send data", {"127.0.0.1:9", "not connected"}),
                     QString());
        }
    }

    void arriving_bytes_are_read_whole_each_time_data_arrives()
    {
        TestController controller;
        QtSocketControl socket;
        EventLog log;
        QStringList pieces;
        auto hooks = log.hooks();
        // Replaces just this handler of the log's set. Reading inside the event takes everything
        // that has arrived, so each event yields one piece.
        hooks.dataArrival = [&](std::int32_t) {
            const std::string data = socket.GetData();
            pieces << QString::fromLatin1(data.data(), qsizetype(data.size()));
        };
        socket.setEvents(hooks);
        ConnectTo(socket, controller.port());
        // Waits for the controller's side of the connection, since it needs a client before it can
        // send.
        QTRY_VERIFY(controller.hasClient());

        // The explicit length, 5 + 1 + 5 = 11, carries the zero byte in the middle across; a plain
        // string would end there.
        controller.send(QByteArray("first\0piece", 11));
        // The first piece must be read before the second is sent: TCP keeps no message borders and
        // could deliver both as one.
        QTRY_COMPARE(pieces.size(), 1);
        QCOMPARE(pieces[0], QString::fromLatin1("first\0piece", 11));
        controller.send("second");
        QTRY_COMPARE(pieces.size(), 2);
        QCOMPARE(pieces[1], QString("second"));
        // Reading with nothing left returns an empty string rather than failing.
        QVERIFY(socket.GetData().empty());
    }

    void close_works_in_every_state_and_the_link_reopens()
    {
        TestController controller;
        QtSocketControl socket;
        EventLog log;
        socket.setEvents(log.hooks());
        socket.Close();  // never opened

        ConnectTo(socket, controller.port());
        socket.Close();  // still connecting

        // Uses the host and port that ConnectTo() set; closing doesn't clear them.
        socket.Connect();
        QTRY_VERIFY(socket.isConnected());
        QTRY_VERIFY(controller.hasClient());
        // Only the second attempt's news: the first, closed while it was
        // connecting, never said it came up.
        QCOMPARE(log.events, QStringList{"connected"});
        socket.Close();  // connected: the controller sees it go
        QTRY_VERIFY(!controller.hasClient());
        QVERIFY(!log.events.contains("closed"));  // nobody asked for news of our own close

        socket.Connect();
        QTRY_VERIFY(controller.hasClient());
        // At least two, not exactly: the controller may or may not have accepted the attempt that
        // was closed while connecting.
        QVERIFY(controller.connections() >= 2);
    }

    void a_refused_connection_is_reported_as_an_error_event()
    {
        quint16 unused = 0;
        {
            // Lives just long enough to get a free port. Once it is destroyed nothing listens
            // there, so the connection is refused.
            TestController gone;
            unused = gone.port();
        }
        QtSocketControl socket;
        EventLog log;
        socket.setEvents(log.hooks());
        ConnectTo(socket, unused);
        QTRY_COMPARE(log.events.size(), 1);
        // Only the start is fixed; what follows the word "failed" is left open.
        QVERIFY(log.events[0].startsWith(
            QString("error connection to 127.0.0.1:%1 failed").arg(unused)));
        socket.Close();
        socket.Connect();  // a fresh attempt is allowed after a failed one
    }

    void the_controller_closing_or_resetting_is_reported_as_what_it_did_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("sendFailure");
        QTest::newRow("closed") << false << "closed"
                                << "closed the connection";
        // The %1 is filled in with the controller's port when the test runs, as the port isn't
        // known here.
        QTest::newRow("reset") << true
                               << "error the controller at 127.0.0.1:%1 reset the connection"
                               << "reset the connection";
    }

    void the_controller_closing_or_resetting_is_reported_as_what_it_did()
    {
        QFETCH(bool, reset);
        QFETCH(QString, event);
        QFETCH(QString, sendFailure);
        TestController controller;
        QtSocketControl socket;
        EventLog log;
        socket.setEvents(log.hooks());
        ConnectTo(socket, controller.port());
        QTRY_VERIFY(controller.hasClient());
        // The log must already hold this one entry, so that the next one is sure to be the
        // controller's doing.
        QTRY_COMPARE(log.events, QStringList{"connected"});
        reset ? controller.resetClient() : controller.dropClient();
        QTRY_COMPARE(log.events.size(), 2);
        // The text "closed" has no place for the port, and arg() then returns it unchanged, with a
        // warning.
        QCOMPARE(log.events[1], event.arg(controller.port()));
        QVERIFY(!socket.isConnected());
        try {
            socket.sendData("*ROBOT*TL1");
            QFAIL("no LinkDown");
        } catch (const LinkDown& error) {
            // The link remembers how it ended: a later send fails with that reason, not just with
            // a general "not connected".
            QVERIFY2(QString(error.what()).endsWith(sendFailure), error.what());
        }
    }

    void an_ipv6_endpoint_is_shown_in_brackets()
    {
        QtSocketControl socket;
        // The address itself contains colons, so without brackets the port in "::1:9" couldn't be
        // told from it. No connection is tried; the failed send is just a way to get the endpoint
        // into a message.
        socket.setRemoteHost("::1");
        socket.setRemotePort(9);
        try {
            socket.sendData("*ROBOT*TL1");
            QFAIL("no LinkDown");
        } catch (const LinkDown& error) {
            QVERIFY2(QString(error.what()).contains("the link to [::1]:9 "), error.what());
        }
    }

    void settings_outside_what_the_link_can_do_are_refused()
    {
        QtSocketControl socket;
        socket.setProtocol(0);
        QVERIFY_THROWS_EXCEPTION(ControlError, socket.setProtocol(1));
        // One above 65535, the highest port that 16 bits can hold; cutting it down to 16 bits
        // would silently give port 0.
        QVERIFY_THROWS_EXCEPTION(ControlError, socket.setRemotePort(65536));
        QVERIFY_THROWS_EXCEPTION(ControlError, socket.setRemotePort(-1));
        // The host is stored as given, blanks included; nothing is trimmed or checked at this
        // point.
        socket.setRemoteHost(" odd host ");
        QCOMPARE(socket.remoteHost(), std::string(" odd host "));
    }

    void the_host_prompt_sets_up_the_link_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("host");
        // Only an empty answer is replaced by localhost. Blanks, in the next row, count as an
        // answer.
        QTest::newRow("empty answer") << ""
                                      << "localhost";
        QTest::newRow("blanks are kept") << "  "
                                         << "  ";
        QTest::newRow("an address") << "10.0.0.7"
                                    << "10.0.0.7";
        const QString unchanged = QString("localhost ") + build::kControllerAddress;
        // The default text holds a name and an address with a blank between, yet it isn't split:
        // accepting it as it stands makes the whole text the host.
        QTest::newRow("the default answer, unchanged, is one host name") << unchanged << unchanged;
    }
    void the_host_prompt_sets_up_the_link()
    {
        QFETCH(QString, answer);
        QFETCH(QString, host);
        QtSocketControl socket;
        QStringList asked;
        // The prompt is passed in as a function, so the test can answer without a dialog and see
        // what was asked.
        modImageProcess::ConnectToRobot(
            socket, [&](const std::string& prompt, const std::string& title,
                        const std::string& defaultAnswer) {
                // Three strings per prompt, so the comparison below also proves that there was
                // exactly one.
                asked << QString::fromStdString(prompt) << QString::fromStdString(title)
                      << QString::fromStdString(defaultAnswer);
                return answer.toStdString();
            });
        const QStringList expected{"Enter the remote host IP address", "IP Address",
                                   QString("localhost ") + build::kControllerAddress};
        QCOMPARE(asked, expected);
        QCOMPARE(QString::fromStdString(socket.remoteHost()), host);
        QCOMPARE(socket.remotePort(), 3900);
        // Ends any attempt that is still under way, since nothing here waits for a connection.
        socket.Close();
    }
};

// No widgets are needed, only the event loop that the sockets run on, so the tests work without a
// display.
QTEST_GUILESS_MAIN(SocketTest)
#include "tst_socket.moc"
