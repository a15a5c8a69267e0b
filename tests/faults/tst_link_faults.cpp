// The robot link when the controller misbehaves, through the real window: a
// refused connection, a controller that hangs up, resets or dies in the
// middle of a wait (which then ends, as no reply can come), floods of data
// in big pieces or in thousands of small ones, a controller that never
// answers while the operator goes on working, and a long run of
// Re-Connects. What the operator sees, what goes to stderr, and that nothing
// the controller sent is lost from the log: each byte is either in it or
// counted on its line as dropped.

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "platform/qt/QtSocketControl.h"
#include "recording/ReplyBuffer.h"
#include "tests/sim/SimProcess.h"
#include "tests/window/WindowFixture.h"
#include "window/PictureBox.h"

using namespace zentrik;
using namespace zentrik::testing;
using zentrik::simtest::SimProcess;

namespace {

// Everything the log holds after "arriv ", joined: what the controller sent.
QString Logged(const WindowFixture& f)
{
    QString all;
    for (const QString& line : f.log()) {
        all += line.mid(6);
    }
    return all;
}

// A line of the log: the bytes it shows after "arriv " and the note of what
// it dropped, and the count that note gives (0 without one).
struct LoggedLine {
    QString kept;
    qsizetype dropped = 0;
};
LoggedLine Read(const QString& line)
{
    static const QRegularExpression note(R"(^arriv \[(\d+) bytes dropped\] )");
    const QRegularExpressionMatch said = note.match(line.left(64));
    if (!said.hasMatch()) {
        return {line.mid(6), 0};
    }
    return {line.mid(said.capturedLength()), said.captured(1).toLongLong()};
}

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

class LinkFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void a_refused_connection_leaves_the_window_red_and_says_why()
    {
        const quint16 closedPort = RefusedPort();
        const QString endpoint = QString("127.0.0.1:%1").arg(closedPort);
        StderrCapture errors;
        WindowFixture f(WindowLink().at(closedPort).withoutWaiting());
        QTRY_COMPARE(errors.lines().size(), 1);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: robot link", {endpoint, "refused"}),
                 QString());
        QCOMPARE(f.window->backColor(), kStartupRed);

        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.window->RED->setText("255");
        f.clickBeginWork();  // a turn on a link that is down
        QCOMPARE(errors.lines().size(), 2);
        QCOMPARE(Lacking(errors.lines()[1], "zentrik: Begin Work",
                         {"send data", endpoint, "not connected"}, "Re-Connect"),
                 QString());
        QCOMPARE(f.window->backColor(), kStartupRed);
    }

    void hosts_that_cannot_be_reached_are_reported_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("a host with spaces") << "localhost 192.168.1.10";
        QTest::newRow("a name that does not resolve") << "no-such-host.invalid";
    }
    void hosts_that_cannot_be_reached_are_reported()
    {
        QFETCH(QString, host);
        StderrCapture errors;
        WindowFixture f(WindowLink().at(host, RefusedPort()).withoutWaiting());
        QCOMPARE(QString::fromStdString(f.window->Winsock1->remoteHost()), host);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.lines().isEmpty(), 20000);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: robot link", {host}), QString());
        QCOMPARE(f.window->backColor(), kStartupRed);
    }

    void an_ipv6_address_reaches_a_controller_on_ipv6()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHostIPv6, 0)) {
            QSKIP("no IPv6 loopback on this machine");
        }
        WindowFixture f(WindowLink().at("::1", server.serverPort()));
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
    }

    void a_wait_ends_when_the_link_goes_with_one_line_naming_the_command_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");  // what the line says of it; empty for either
        QTest::newRow("the controller hangs up") << "hang up"
                                                 << "closed the connection";
        QTest::newRow("the controller resets the connection") << "reset"
                                                              << "reset the connection";
        QTest::newRow("the controller's process is killed") << "kill"
                                                            << "";
    }

    void a_wait_ends_when_the_link_goes_with_one_line_naming_the_command()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        // A real controller process for the kill: the simulator, taking the
        // turn and never answering.
        SimProcess sim({"--no-reply"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        WindowLink link;
        if (how == "kill") {
            link.at(sim.controllerPort());
        }
        WindowFixture f(link);
        const quint16 port = link.port.value_or(f.controller.port());
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
        f.window->RED->setText("255");  // nothing matches: the search turn
        f.window->setBackColor(kPurple);
        StderrCapture errors;

        WhenThen([&] { return f.window->txtDirection->text() == "Turn Left:-10"; },
                 [&] {
                     if (how == "kill") {
                         sim.stop(SIGKILL);
                     } else {
                         QTRY_COMPARE(f.controller.commands(), 1);
                         how == "reset" ? f.controller.resetClient() : f.controller.dropClient();
                     }
                 });
        f.clickBeginWork();  // returns once the wait has ended

        QCOMPARE(errors.lines().size(), 1);
        QStringList facts{"no reply", "*ROBOT*TL1", QString("127.0.0.1:%1").arg(port)};
        if (!cause.isEmpty()) {
            facts << cause;
        }
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: Begin Work", facts, "Re-Connect"), QString());
        QCOMPARE(f.window->backColor(), kPurple);      // keeps its colour
        QVERIFY(f.window->txtTime->text().isEmpty());  // the cycle did not run on
    }

    void a_periodic_run_stops_when_the_link_goes_during_a_wait()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");
        f.window->Timer1->setInterval(20);
        StderrCapture errors;
        WhenThen([&] { return f.controller.commands() == 1; }, [&] { f.controller.dropClient(); });
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        QTRY_COMPARE(errors.lines().size(), 2);
        const QString endpoint = QString("127.0.0.1:%1").arg(f.controller.port());
        QCOMPARE(
            Lacking(errors.lines()[0], "zentrik: timer cycle",
                    {"no reply", "*ROBOT*TL1", endpoint, "closed the connection"}, "Re-Connect"),
            QString());
        QCOMPARE(Lacking(errors.lines()[1], "zentrik: timer cycle", {"periodic", "stopped"},
                         "Begin Timer"),
                 QString());
        QVERIFY(!f.window->Timer1->isActive());
        QCOMPARE(f.controller.commands(), 1);
    }

    void nested_waits_all_end_when_the_link_goes_and_it_is_said_once()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");
        StderrCapture errors;
        // The operator starts a second cycle inside the first one's wait;
        // the controller hangs up while both wait.
        WhenThen([&] { return f.controller.commands() == 1; }, [&] { f.clickBeginWork(); });
        WhenThen([&] { return f.controller.commands() == 2; }, [&] { f.controller.dropClient(); });
        f.clickBeginWork();
        QCOMPARE(f.controller.received(), QByteArray("*ROBOT*TL1*ROBOT*TL1"));
        QCOMPARE(errors.lines().size(), 1);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: Begin Work", {"no reply", "*ROBOT*TL1"},
                         "Re-Connect"),
                 QString());
        QVERIFY(f.window->txtTime->text().isEmpty());
    }

    // However the flood comes in pieces, each line keeps at most what
    // zentrik-track keeps of a reply, and says how much of its piece it
    // dropped: the lines account for every byte, once and in order.
    void a_flood_is_logged_a_bounded_line_per_piece_every_byte_kept_or_counted()
    {
        WindowFixture f;
        QByteArray flood(16 * 1024 * 1024, 'x');
        for (int i = 0; i < flood.size(); i += 1000) {
            flood[i] = char('a' + (i / 1000) % 26);  // so that a lost or repeated piece shows
        }
        f.controller.send(flood);
        const auto accounted = [&] {
            qsizetype bytes = 0;
            for (const QString& line : f.log()) {
                const LoggedLine logged = Read(line);
                bytes += logged.dropped + logged.kept.size();
            }
            return bytes;
        };
        QTRY_COMPARE_WITH_TIMEOUT(accounted(), flood.size(), 60000);
        qsizetype at = 0;
        bool anyDropped = false;
        for (const QString& line : f.log()) {
            const LoggedLine logged = Read(line);
            QVERIFY2(logged.kept.size() <= qsizetype(recording::ReplyBuffer::kDefaultLimit),
                     qPrintable(QString("a line keeps %1 bytes").arg(logged.kept.size())));
            at += logged.dropped;
            anyDropped = anyDropped || logged.dropped > 0;
            QVERIFY2(
                QStringView(logged.kept) == QLatin1StringView(flood.mid(at, logged.kept.size())),
                qPrintable(QString("the line for bytes %1 on is not what was sent").arg(at)));
            at += logged.kept.size();
        }
        QCOMPARE(at, flood.size());
        QCOMPARE(f.window->List1->currentRow(), f.window->List1->count() - 1);
        if (!anyDropped) {
            qWarning("the flood came in pieces small enough to keep whole: nothing was dropped");
        }
    }

    void ten_thousand_one_byte_pieces_are_logged_whole()
    {
        WindowFixture f;
        QByteArray sent;
        for (int i = 0; i < 10000; ++i) {
            const char byte = char('0' + i % 10);
            sent += byte;
            f.controller.send(QByteArray(1, byte));
        }
        QTRY_COMPARE_WITH_TIMEOUT(Logged(f).size(), sent.size(), 30000);
        QCOMPARE(Logged(f), QString::fromLatin1(sent));
    }

    void a_controller_that_never_answers_leaves_the_window_usable_until_it_closes()
    {
        WindowFixture f;
        StderrCapture errors;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");
        bool everythingAnswered = false;
        WhenThen([&] { return f.controller.commands() == 1; },
                 [&] {
                     // Inside the wait: the operator picks a colour, moves a slider,
                     // starts and stops the timer, then gives up and closes.
                     f.window->Picture1->surface().setPoint(5, 5, {1, 2, 3});
                     QTest::mouseClick(f.window->Picture1, Qt::LeftButton, {}, QPoint(5, 5));
                     f.window->txtExp->setValue(200);
                     QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
                     QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);
                     everythingAnswered = f.window->RED->text() == "1" &&
                                          f.camera.calls.back() == "setting(8,200)" &&
                                          f.window->TimerStopped == frmProcess::True;
                     f.window->close();
                 });
        f.clickBeginWork();
        QVERIFY(everythingAnswered);
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.window->txtTime->text().isEmpty());  // the waiting cycle did not run on
        QVERIFY(errors.text().isEmpty());
    }

    void a_thousand_re_connects_leak_nothing_and_the_last_one_works()
    {
        WindowFixture f;
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
        const int before = OpenDescriptors();
        StderrCapture errors;
        f.window->setBackColor(kPurple);
        for (int i = 0; i < 1000; ++i) {
            QTest::mouseClick(f.window->cmdReCon, Qt::LeftButton);
        }
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);  // the last one came up
        f.controller.setAutoReply("OK");
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");
        f.clickBeginWork();
        QCOMPARE(f.log(), QStringList{"arriv OK"});
        QVERIFY(errors.text().isEmpty());
        // Both ends live in this process; once the controller has let go of
        // the connections closed under it, nothing is left open.
        QTRY_VERIFY(OpenDescriptors() <= before);
    }
};

QTEST_MAIN(LinkFaultsTest)
#include "tst_link_faults.moc"
