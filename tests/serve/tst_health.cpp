// The web view's health line, read from files laid out as /proc and /sys
// lay them out: each value where the machine has it, and left out, never
// 0, where it has not.

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>

#include "serve/Health.h"

using namespace zentrik::serve;
using namespace std::chrono_literals;

namespace {

void Write(const QString& path, const QByteArray& text)
{
    // QFile does not create folders, so the parent is made first. A failed QVERIFY returns from
    // this helper alone: the calling test runs on, already marked as failed. The file is closed,
    // and so flushed, when `file` goes out of scope, before the code under test reads it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A stat line whose command name holds blanks and a parenthesis, as a
// program's may.
QByteArray StatWithTicks(long long user, long long system)
{
    // Counted after the last closing parenthesis, `S` is field 3 and the numbers 1 to 10 are
    // fields 4 to 13, which puts user and system time at 14 and 15, where proc keeps them. A
    // reader that splits at blanks from the start would be two fields off, as this name is three
    // pieces.
    return "4242 (zentrik (x) y) S 1 2 3 4 5 6 7 8 9 10 " + QByteArray::number(user) + " " +
           QByteArray::number(system) + " 0 0 20 0 3 0\n";
}

QJsonObject Parsed(const std::string& line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

}  // namespace

// Each test lays out its own temporary folder. The monitor is given its times by the caller, so a
// minute passes without any waiting.
class HealthTest : public QObject {
    Q_OBJECT

private slots:
    void temperature_comes_from_the_processor_zone_else_the_first_data()
    {
        // The test splits each entry at its blanks, so a type must hold none: a fourth part would
        // be ignored and the wrong one written as the temperature.
        QTest::addColumn<QStringList>("zones");  // "NUMBER TYPE MILLIDEGREES"
        QTest::addColumn<double>("celsius");     // < -999: none
        // The processor zone wins over a lower-numbered one, and 48200 thousandths of a degree
        // read as 48.2.
        QTest::newRow("the Pi's cpu-thermal after another")
            << QStringList{"0 acpitz 30000", "1 cpu-thermal 48200"} << 48.2;
        QTest::newRow("x86_pkg_temp")
            << QStringList{"0 acpitz 30000", "3 x86_pkg_temp 61000"} << 61.0;
        // Compared as text, thermal_zone10 would come before thermal_zone2 and give 70.
        QTest::newRow("the first by number, 2 before 10")
            << QStringList{"10 acpitz 70000", "2 pch 40000"} << 40.0;
        QTest::newRow("no zone") << QStringList{} << -1000.0;
        QTest::newRow("a zone that cannot be read") << QStringList{"0 acpitz x"} << -1000.0;
    }

    void temperature_comes_from_the_processor_zone_else_the_first()
    {
        QFETCH(QStringList, zones);
        QFETCH(double, celsius);
        QTemporaryDir root;
        for (const QString& zone : zones) {
            const QStringList parts = zone.split(' ');
            const QString folder = root.filePath("thermal_zone" + parts[0]);
            Write(folder + "/type", parts[1].toUtf8() + "\n");
            Write(folder + "/temp", parts[2].toUtf8() + "\n");
        }
        // Cooling devices lie beside the zones in the same folder. In the "no zone" row this is
        // the only entry, and it must not be taken for a zone.
        Write(root.filePath("cooling_device0/type"), "Processor\n");
        const auto temperature = BoardTemperature(root.path().toStdString());
        QCOMPARE(temperature.has_value(), celsius > -999);
        if (temperature) {
            QCOMPARE(*temperature, celsius);
        }
    }

    void throttling_is_what_the_firmware_says_now_data()
    {
        QTest::addColumn<QByteArray>("text");  // empty: no file
        QTest::addColumn<int>("throttled");    // -1: not said
        // mid(10) cuts off the ten characters of "throttled=", leaving "0x0" and the line end.
        QTest::newRow("nothing") << QByteArray("throttled=0x0\n").mid(10) << 0;
        QTest::newRow("throttled now") << QByteArray("0x50005\n") << 1;
        QTest::newRow("soft limit now") << QByteArray("0x8\n") << 1;
        // Set against 0x50005 above, only the low digits differ, so those decide the answer and
        // the high ones do not count.
        QTest::newRow("only since boot") << QByteArray("0x50000\n") << 0;
        QTest::newRow("no such file") << QByteArray() << -1;
        QTest::newRow("not a number") << QByteArray("none\n") << -1;
    }

    void throttling_is_what_the_firmware_says_now()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, throttled);
        QTemporaryDir root;
        const QString path = root.filePath("get_throttled");
        if (!text.isEmpty()) {
            Write(path, text);
        }
        const auto said = Throttled(path.toStdString());
        QCOMPARE(said.has_value(), throttled >= 0);
        if (said) {
            QCOMPARE(*said, throttled == 1);
        }
    }

    void a_machine_that_says_nothing_gives_an_empty_line()
    {
        QTemporaryDir root;
        HealthMonitor health({root.filePath("stat").toStdString(),
                              root.filePath("thermal").toStdString(),
                              root.filePath("get_throttled").toStdString()});
        QCOMPARE(health.line(HealthMonitor::Clock::now()), "{}");
    }

    void rate_latency_and_cpu_over_their_windows()
    {
        QTemporaryDir root;
        const QString stat = root.filePath("stat");
        // Stat times are counted in clock ticks, whose number per second is asked of the system,
        // not assumed.
        const long ticks = sysconf(_SC_CLK_TCK);
        Write(stat, StatWithTicks(100, 50));
        HealthMonitor health({stat.toStdString(), root.filePath("none").toStdString(),
                              root.filePath("none").toStdString()});
        const auto start = HealthMonitor::Clock::now();
        // 11 cycles 100 ms apart, 1 to 11 ms each, and one without a picture.
        for (int i = 0; i <= 10; ++i) {
            // The latencies are 1 to 11, so the sixth, 6.0, is the median. For p95, 0.95 × 11 =
            // 10.45 lies past the tenth value, and the eleventh itself is expected, not a value
            // between the two.
            health.noteCycle(start + i * 100ms, double(i + 1));
        }
        // A cycle without a picture brings no latency. Taken as 0 it would make twelve values and
        // pull the median below 6.
        health.noteCycle(start + 1050ms, std::nullopt);
        QJsonObject line = Parsed(health.line(start + 1050ms));
        QVERIFY2(!line.contains("cpu_percent"), "no CPU share before a second reading");
        // 11 / 1.05 is about 10.48. The margin of 0.1 shuts out both 12 / 1.05, about 11.43, and
        // the plain 10 per second of the 100 ms pace.
        QVERIFY(std::abs(line["cycles_per_second"].toDouble() - 11.0 / 1.05) < 0.1);
        QCOMPARE(line["latency_ms"].toObject()["median"].toDouble(), 6.0);
        QCOMPARE(line["latency_ms"].toObject()["p95"].toDouble(), 11.0);
        QVERIFY(!line.contains("temperature_c"));
        QVERIFY(!line.contains("throttled"));

        // Half a core over the next second.
        Write(stat, StatWithTicks(100 + ticks / 4, 50 + ticks / 4));
        // One second after the reading before. With 100 ticks a second, 25 user and 25 system
        // ticks were added, 50 of 100. Counting only one of the two fields would give 25 percent.
        line = Parsed(health.line(start + 2050ms));
        QCOMPARE(line["cpu_percent"].toDouble(), 50.0);

        // A minute on, the cycles have left both windows.
        line = Parsed(health.line(start + 62s));
        // The last cycle, at 1.05 s, is 60.95 s old by now. A window with nothing in it leaves its
        // value out instead of giving 0.
        QVERIFY(!line.contains("cycles_per_second"));
        QVERIFY(!line.contains("latency_ms"));
    }

    void a_stat_without_times_gives_no_cpu_share()
    {
        // As qemu-user's stat reads: the fields are there, the times are 0.
        QTemporaryDir root;
        const QString stat = root.filePath("stat");
        Write(stat, StatWithTicks(0, 0));
        HealthMonitor health({stat.toStdString(), root.filePath("none").toStdString(),
                              root.filePath("none").toStdString()});
        const auto start = HealthMonitor::Clock::now();
        // This first line is thrown away, but its reading is needed: without it the share would be
        // missing merely for want of a second reading, and the zero times would go untested.
        health.line(start);
        QVERIFY(!Parsed(health.line(start + 1s)).contains("cpu_percent"));
    }
};

QTEST_GUILESS_MAIN(HealthTest)
#include "tst_health.moc"
