// The simulator's controller over real TCP: how it finds the unframed
// commands, how it answers, the misbehaviour options, and how the process
// starts and ends.

#include <QElapsedTimer>
#include <QtTest>
#include <csignal>

#include "tests/sim/SimProcess.h"

using namespace zentrik::simtest;

namespace {

// With the default step a left turn lowers the heading by 4.0 and a right turn raises it by 4.0.
// The expected replies below are sums of these.
const QByteArray kLeft = "*ROBOT*TL1";
const QByteArray kRight = "*ROBOT*TR1";

// Writes each piece as its own segment, giving the simulator a chance to
// read it alone, as a slow network would hand it over.
void writePieces(QTcpSocket& socket, const QList<QByteArray>& pieces)
{
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        // Hands the piece to the system before the next one is queued; otherwise QTcpSocket could
        // collect several in its buffer and send them as one.
        socket.waitForBytesWritten(kSafetyMs);
        QTest::qWait(5);
    }
}

}  // namespace

// Tests the command stream from the outside: a reply carries the resulting heading, so a lost,
// doubled or misread command shows up as a wrong number. Each test that connects starts a fresh
// simulator with heading 0, while the tests of options and exit codes use runToEnd(), because a
// program that ends at once prints no ports to wait for.
class SimControllerTest : public QObject {
    Q_OBJECT

private slots:
    void each_command_gets_one_reply_however_the_stream_is_cut_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("replies");

        // Left then right: 0 - 4 = -4.0, then back to 0.0. The rows that share this list differ
        // just in how the bytes are cut and what surrounds them.
        const QStringList leftRight{"OK TL heading -4.0", "OK TR heading 0.0"};
        QTest::newRow("two in one write") << QList<QByteArray>{kLeft + kRight} << leftRight;
        QTest::newRow("cut inside each command")
            << QList<QByteArray>{"*ROBOT*T", "L1*ROB", "OT*TR", "1"} << leftRight;
        QList<QByteArray> bytes;
        for (const char byte : kLeft + kRight)
            bytes << QByteArray(1, byte);
        QTest::newRow("one byte per write") << bytes << leftRight;
        // The stars before the second command run into its own, giving "***ROBOT*TR1". The matcher
        // has to start again at the last star instead of dropping the command after a failed
        // match.
        QTest::newRow("noise before, between and inside a cut")
            << QList<QByteArray>{"hello\r\n" + kLeft + "\n**", "*ROBOT*TR", "1junk"} << leftRight;
        // These are a wrong digit, lower-case letters, a missing first star and a command broken
        // off after its T. The broken one is followed directly by a real command, which alone may
        // turn the robot, hence 4.0.
        QTest::newRow("near misses are no commands")
            << QList<QByteArray>{"*ROBOT*TL2*ROBOT*tl1ROBOT*TR1*ROBOT*T*ROBOT*TR1"}
            << QStringList{"OK TR heading 4.0"};
    }

    void each_command_gets_one_reply_however_the_stream_is_cut()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, replies);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket socket;
        QVERIFY(connectToController(socket, sim.controllerPort()));

        writePieces(socket, pieces);
        // A last command whose reply must come right after the expected
        // ones: a stray extra reply would stand in its place.
        writePieces(socket, {kLeft});
        // Field 3 of "OK TR heading 0.0" is the heading, counting from 0 between spaces. The extra
        // left turn lowers it by 4: 0.0 becomes -4.0, and 4.0 in the last row becomes 0.0.
        const double lastHeading = replies.last().section(' ', 3).toDouble() - 4.0;
        // Asks for one line more than the expected replies, the one for the extra command.
        QCOMPARE(readReplyLines(socket, int(replies.size()) + 1),
                 replies + QStringList{QString("OK TL heading %1").arg(lastHeading, 0, 'f', 1)});
        QCOMPARE(sim.stop(SIGTERM), 0);
    }

    void a_split_reply_comes_in_two_pieces_and_in_order()
    {
        // A pause far longer than a read takes, so the pieces cannot merge.
        SimProcess sim({"--split-reply", "--split-pause", "700"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket socket;
        QVERIFY(connectToController(socket, sim.controllerPort()));
        // Both commands go out together, so the second is already waiting while the first reply is
        // paused halfway; its reply must not cut in between.
        socket.write(kLeft + kLeft);

        QByteArray all;
        QList<qsizetype> pieceEnds;
        // Notes the total received after each wake-up. The loop ends at the second newline, or
        // when nothing comes within the safety time or the peer closes.
        while (all.count('\n') < 2 && socket.waitForReadyRead(kSafetyMs)) {
            all += socket.readAll();
            pieceEnds << all.size();
        }
        QCOMPARE(all, QByteArray("OK TL heading -4.0\nOK TL heading -8.0\n"));
        // Each 19-byte reply breaks after its 9th byte. The end of one reply
        // and the start of the next may come together.
        QString ends;
        for (const qsizetype end : pieceEnds)
            ends += QString(" %1").arg(end);
        // Typical ends are 9, 19, 28 and 38, or 9, 28 and 38 when the first reply's tail arrives
        // with the second one's head. So 19 isn't required, but 9 and 28 are.
        QVERIFY2(pieceEnds.contains(9) && pieceEnds.contains(19 + 9),
                 qPrintable("pieces end at" + ends));
    }

    void close_after_n_closes_once_the_nth_reply_is_out_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
    }

    void close_after_n_closes_once_the_nth_reply_is_out()
    {
        QFETCH(int, n);
        SimProcess sim({"--close-after", QString::number(n)});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket first;
        QVERIFY(connectToController(first, sim.controllerPort()));
        // Sends two commands more than allowed in a single write, so they are likely to be in the
        // simulator's hands when it closes.
        first.write(kLeft.repeated(n + 2));
        bool closed = false;
        // Reads to the close instead of counting lines, so a surplus reply would be part of the
        // compared text.
        const QByteArray received = readUntilClosed(first, &closed);
        QVERIFY(closed);
        QStringList expected;
        for (int i = 1; i <= n; ++i)
            expected << QString("OK TL heading %1").arg(-4.0 * i, 0, 'f', 1);
        QCOMPARE(QString::fromLatin1(received), expected.join('\n') + '\n');

        // The commands after the Nth were not carried out.
        QTcpSocket second;
        QVERIFY(connectToController(second, sim.controllerPort()));
        second.write(kRight);
        // The heading belongs to the robot and outlives the connection. For n = 3 it stands at
        // -12.0 and the right turn gives -8.0; had the two surplus commands been carried out, it
        // would be -16.0.
        QCOMPARE(readReplyLines(second, 1),
                 QStringList{QString("OK TR heading %1").arg(4.0 - 4.0 * n, 0, 'f', 1)});
    }

    void no_reply_turns_but_sends_nothing()
    {
        // --close-after makes the end of the answer observable: the
        // connection closes right after the command, with nothing before.
        SimProcess sim({"--no-reply", "--close-after", "1"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        // The second round shows that the simulator still accepts and closes a connection after it
        // has closed one.
        for (int connection = 0; connection < 2; ++connection) {
            QTcpSocket socket;
            QVERIFY(connectToController(socket, sim.controllerPort()));
            socket.write(kLeft);
            bool closed = false;
            // An empty result alone would also fit a connection that just stayed silent until the
            // deadline, which is why `closed` is checked next.
            QCOMPARE(readUntilClosed(socket, &closed), QByteArray());
            QVERIFY(closed);
        }
        QCOMPARE(sim.stop(SIGTERM), 0);
    }

    void a_client_that_comes_back_is_served_data()
    {
        // The rows differ in who closes: with no arguments the client hangs up after its reply,
        // with --close-after 1 the simulator does so after answering.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("after it hung up") << QStringList{};
        QTest::newRow("after the simulator closed it") << QStringList{"--close-after", "1"};
    }

    void a_client_that_comes_back_is_served()
    {
        QFETCH(QStringList, arguments);
        SimProcess sim(arguments);
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        for (int visit = 1; visit <= 3; ++visit) {
            QTcpSocket socket;
            QVERIFY(connectToController(socket, sim.controllerPort()));
            socket.write(kLeft);
            // The heading adds up over the visits, -4.0, -8.0 and -12.0, which also shows that the
            // same process served them without starting over.
            QCOMPARE(readReplyLines(socket, 1),
                     QStringList{QString("OK TL heading %1").arg(-4.0 * visit, 0, 'f', 1)});
            socket.disconnectFromHost();
        }
        QCOMPARE(sim.stop(SIGTERM), 0);
    }

    // The two clients take strict turns, waiting for a reply before the next write, so the order
    // of the turns is fixed and the shared heading can be foretold: -4.0, -8.0, then back to -4.0.
    void clients_at_once_each_get_their_own_replies_and_steer_one_robot()
    {
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket one;
        QTcpSocket two;
        QVERIFY(connectToController(one, sim.controllerPort()));
        QVERIFY(connectToController(two, sim.controllerPort()));
        one.write(kLeft);
        QCOMPARE(readReplyLines(one, 1), QStringList{"OK TL heading -4.0"});
        two.write(kLeft);
        QCOMPARE(readReplyLines(two, 1), QStringList{"OK TL heading -8.0"});
        one.write(kRight);
        QCOMPARE(readReplyLines(one, 1), QStringList{"OK TR heading -4.0"});
        // Counts what this socket has buffered beyond the one line read from it.
        QCOMPARE(two.bytesAvailable(), 0);
    }

    // Both commands are sent at once. If the delays ran side by side, both replies would be due
    // after 300 ms; held back in turn, the second is due after 600. The bounds of 290 and 590
    // leave 10 ms of slack, as the clock starts after the write.
    void reply_delay_holds_each_reply_back_in_turn()
    {
        SimProcess sim({"--reply-delay", "300"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket socket;
        QVERIFY(connectToController(socket, sim.controllerPort()));
        QElapsedTimer sinceSent;
        socket.write(kLeft + kRight);
        sinceSent.start();
        QCOMPARE(readReplyLines(socket, 1), QStringList{"OK TL heading -4.0"});
        // Lower bounds only: a busy machine can make a reply later, never earlier.
        QVERIFY2(sinceSent.elapsed() >= 290, qPrintable(QString::number(sinceSent.elapsed())));
        QCOMPARE(readReplyLines(socket, 1), QStringList{"OK TR heading 0.0"});
        QVERIFY2(sinceSent.elapsed() >= 590, qPrintable(QString::number(sinceSent.elapsed())));
    }

    // `named` is the text the error line has to contain: the option without its dashes, or the
    // stray argument itself. The rows for 65536, 256 and 0 sit directly outside the accepted
    // range.
    void a_bad_option_exits_2_with_one_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown option") << QStringList{"--speed", "3"} << "speed";
        QTest::newRow("stray argument") << QStringList{"fast"} << "fast";
        QTest::newRow("value missing") << QStringList{"--fps"} << "fps";
        QTest::newRow("port not a number")
            << QStringList{"--controller-port", "x"} << "controller-port";
        QTest::newRow("port too large") << QStringList{"--camera-port", "65536"} << "camera-port";
        QTest::newRow("fps zero") << QStringList{"--fps", "0"} << "fps";
        QTest::newRow("size without height") << QStringList{"--size", "320"} << "size";
        QTest::newRow("colour of two channels")
            << QStringList{"--target-colour", "1,2"} << "target-colour";
        QTest::newRow("colour channel over 255")
            << QStringList{"--background", "1,2,256"} << "background";
        QTest::newRow("turn step not positive") << QStringList{"--turn-step", "0"} << "turn-step";
        QTest::newRow("address not numeric") << QStringList{"--bind", "robot.local"} << "bind";
        QTest::newRow("close after zero") << QStringList{"--close-after", "0"} << "close-after";
    }

    void a_bad_option_exits_2_with_one_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const FinishedRun run = runToEnd(arguments);
        // Checked before the exit code, which is -1 when the program did not start or had to be
        // killed.
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 2);
        // Errors belong on stderr; stdout is kept for the port lines that SimProcess reads.
        QCOMPARE(run.standardOutput, QByteArray());
        // One newline means one complete line, so a usage text printed after the error would fail.
        QCOMPARE(run.standardError.count('\n'), 1);
        QVERIFY2(run.standardError.contains(named.toLatin1()), run.standardError.constData());
    }

    void a_port_in_use_exits_1_naming_it_data()
    {
        // The same string is passed as the option and later looked for in the error line.
        QTest::addColumn<QString>("option");
        QTest::newRow("controller") << "--controller-port";
        QTest::newRow("camera") << "--camera-port";
    }

    void a_port_in_use_exits_1_naming_it()
    {
        QFETCH(QString, option);
        // Has to stay alive until the second run has ended, because it is what keeps the ports
        // taken.
        SimProcess holder;
        QVERIFY2(holder.failure().isEmpty(), qPrintable(holder.failure()));
        const quint16 taken =
            option == "--controller-port" ? holder.controllerPort() : holder.cameraPort();
        // The option under test appears twice, first with 0 and then with the taken port, and the
        // test relies on the later value winning. The other port stays 0, so it cannot cause a
        // clash of its own.
        const FinishedRun run = runToEnd(
            {"--controller-port", "0", "--camera-port", "0", option, QString::number(taken)});
        QVERIFY(run.ended);
        // Status 1 stands for a failure to start with valid options, as opposed to 2 for a bad
        // option.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError.count('\n'), 1);
        QVERIFY2(run.standardError.contains(QString("127.0.0.1:%1").arg(taken).toLatin1()),
                 run.standardError.constData());
        QVERIFY2(run.standardError.contains(option.toLatin1()), run.standardError.constData());
    }

    void help_and_version_exit_0()
    {
        const FinishedRun help = runToEnd({"--help"});
        QCOMPARE(help.exitCode, 0);
        // The list is kept by hand: an option added to the simulator is not checked in the help
        // text until it is added here.
        for (const char* option : {"--controller-port",
                                   "--camera-port",
                                   "--bind",
                                   "--start-bearing",
                                   "--turn-step",
                                   "--target-colour",
                                   "--background",
                                   "--drift",
                                   "--drift-period",
                                   "--noise",
                                   "--fps",
                                   "--size",
                                   "--seed",
                                   "--reply-delay",
                                   "--no-reply",
                                   "--split-reply",
                                   "--close-after",
                                   "--verbose",
                                   "/stream.mjpg",
                                   "/snapshot.jpg"})
            QVERIFY2(help.standardOutput.contains(option), option);
        const FinishedRun version = runToEnd({"--version"});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.standardOutput.startsWith("zentrik-sim "));
    }

    void sigint_and_sigterm_end_it_with_status_0_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void sigint_and_sigterm_end_it_with_status_0()
    {
        QFETCH(int, signal);
        SimProcess sim;
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QTcpSocket client;  // a connection still open must not hold it up
        QVERIFY(connectToController(client, sim.controllerPort()));
        // stop() gives -1 for a process killed by the signal, so 0 shows that the simulator caught
        // it and exited by itself.
        QCOMPARE(sim.stop(signal), 0);
    }
};

// Needs no display, yet provides the event loop that QTest::qWait() in writePieces() runs.
QTEST_GUILESS_MAIN(SimControllerTest)
#include "tst_sim_controller.moc"
