// The example robot controller as a robot builder starts it: python3 and
// real sockets. Whoever reaches its port moves the motors, so by default it
// must be reachable from this machine only.

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int kSafetyMs = 20'000;  // a guard against a hang, never a measure

}  // namespace

class ExampleControllerTest : public QObject {
    Q_OBJECT

private slots:
    void listens_where_host_says_and_on_loopback_only_by_default_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("listening");
        QTest::addColumn<bool>("reachableBeyond127001");

        // 127.0.0.2 is this machine too, but not the address 127.0.0.1: a
        // server that answers there would answer on any interface.
        QTest::newRow("default") << QStringList{} << "127.0.0.1" << false;
        QTest::newRow("--host 0.0.0.0") << QStringList{"--host", "0.0.0.0"} << "0.0.0.0" << true;
    }

    void listens_where_host_says_and_on_loopback_only_by_default()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, listening);
        QFETCH(bool, reachableBeyond127001);
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty()) {
            QSKIP("python3 is not installed (apt-get install python3)");
        }

        QProcess controller;
        controller.start(python,
                         QStringList{ZENTRIK_EXAMPLE_CONTROLLER, "--port", "0"} + arguments);
        QVERIFY2(controller.waitForStarted(kSafetyMs), qPrintable(controller.errorString()));
        const auto stop = qScopeGuard([&] {
            controller.terminate();
            controller.waitForFinished(kSafetyMs);
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            controller.canReadLine() || controller.state() != QProcess::Running, kSafetyMs);
        const QString line = QString::fromUtf8(controller.readLine()).trimmed();
        const QRegularExpression listeningLine(R"(^listening on (\S+):(\d+)$)");
        const QRegularExpressionMatch match = listeningLine.match(line);
        QVERIFY2(match.hasMatch(),
                 qPrintable(line + QString::fromLocal8Bit(controller.readAllStandardError())));
        QCOMPARE(match.captured(1), listening);
        const quint16 port = match.captured(2).toUShort();

        // A working controller on 127.0.0.1 either way: a command gets its answer.
        QTcpSocket local;
        local.connectToHost("127.0.0.1", port);
        QVERIFY2(local.waitForConnected(kSafetyMs), qPrintable(local.errorString()));
        local.write("*ROBOT*TL1");
        QTRY_VERIFY_WITH_TIMEOUT(local.canReadLine(), kSafetyMs);
        QCOMPARE(local.readLine(), QByteArray("OK TL\n"));

        QTcpSocket beyond;
        beyond.connectToHost("127.0.0.2", port);
        const bool connected = beyond.waitForConnected(kSafetyMs);
        QVERIFY2(connected || beyond.error() == QAbstractSocket::ConnectionRefusedError,
                 qPrintable(beyond.errorString()));
        QCOMPARE(connected, reachableBeyond127001);
    }
};

QTEST_GUILESS_MAIN(ExampleControllerTest)
#include "tst_example_controller.moc"
