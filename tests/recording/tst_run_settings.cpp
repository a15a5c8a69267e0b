// What a replay and the tuner take from a recording's settings files: only
// regular files, read within bounds whatever their size; run.json's numbers
// as the command line takes them; a cycle's numbers as the window's fields
// hold them, or as the command line takes them when asked; and the frames
// the recording's cycles.jsonl lists, also for the run.json beside it.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "recording/RunSettings.h"

using namespace zentrik::recording;

namespace {

// Writes `text` to `path`; false when it cannot.
bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A recorded cycle's line, with a frame unless `frame` is empty.
QByteArray CycleLine(int cycle, const QByteArray& frame, const QByteArray& target = "[10, 20, 30]",
                     const QByteArray& tolerance = "15")
{
    return R"({"cycle": )" + QByteArray::number(cycle) + R"(, "frame": )" +
           (frame.isEmpty() ? QByteArray("null") : '"' + frame + '"') + R"(, "read_target": )" +
           target + R"(, "read_tolerance": )" + tolerance + "}\n";
}

// Either reader, with the problem it left; true when it took the file.
using Reader = std::function<bool(const QString& path, std::string& problem)>;

bool ReadsAsReplay(const QString& path, std::string& problem)
{
    return ReadReplaySettings(path.toStdString(), problem).has_value();
}

bool ReadsAsRunSettings(const QString& path, std::string& problem)
{
    return ReadRunSettings(path.toStdString(), problem).has_value();
}

}  // namespace

Q_DECLARE_METATYPE(Reader)

class RunSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;

private slots:
    void initTestCase() { QVERIFY(scratch_.isValid()); }

    // A link to /dev/zero was read to 4 GB and a FIFO waited on for ever:
    // a hang here ends in the test's timeout.
    void a_file_that_is_not_a_regular_file_is_refused_at_once_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Reader>("reader");
        QVERIFY(QFile::link("/dev/zero", scratch_.filePath("zero")));
        QVERIFY(QFile::link("/dev/urandom", scratch_.filePath("urandom")));
        QVERIFY(mkfifo(scratch_.filePath("fifo").toLocal8Bit().constData(), 0600) == 0);
        QVERIFY(QDir(scratch_.path()).mkdir("folder"));
        for (const auto& [reader, readerName] :
             {std::pair{Reader(ReadsAsReplay), "--settings"},
              std::pair{Reader(ReadsAsRunSettings), "run.json"}}) {
            const auto row = [&](const char* what, const char* name, const char* kind) {
                QTest::addRow("%s: %s", readerName, what) << name << kind << reader;
            };
            row("a link to /dev/zero", "zero", "a device");
            row("a link to /dev/urandom", "urandom", "a device");
            row("a FIFO nothing writes to", "fifo", "a FIFO");
            row("a folder", "folder", "a folder");
            row("nothing", "absent", "no such file");
        }
    }

    void a_file_that_is_not_a_regular_file_is_refused_at_once()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(Reader, reader);
        const QString path = scratch_.filePath(name);
        std::string problem;
        QVERIFY(!reader(path, problem));
        const QString said = QString::fromStdString(problem);
        QVERIFY2(said.contains(path) && said.contains(kind), qPrintable(said));
    }

    // Memory follows the bound, not the file: a run.json is small, and a
    // cycles.jsonl may be long but each line is bounded.
    void a_file_beyond_its_bounds_is_refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("fault");  // empty: taken
        QTest::addColumn<int>("frames");     // when taken
        const QByteArray settings = R"({"target": [1, 2, 3], "tolerance": 4})";
        const qsizetype mebibyte = 1 << 20;
        QTest::newRow("run.json of 1 MiB")
            << settings + QByteArray(mebibyte - settings.size(), ' ') << QString() << 0;
        QTest::newRow("run.json a byte over 1 MiB")
            << settings + QByteArray(mebibyte - settings.size() + 1, ' ') << "1 MiB" << 0;
        // Lines of several lengths, so that the reads end in every part of one.
        QByteArray manyLines;
        int cycles = 0;
        while (manyLines.size() <= 2 * mebibyte) {
            ++cycles;
            manyLines += CycleLine(cycles, QByteArray(cycles % 97, '0') + ".png");
        }
        QTest::newRow("cycles.jsonl of 2 MiB in short lines") << manyLines << QString() << cycles;
        QTest::newRow("cycles.jsonl with a line of 16 MiB and more, never ended")
            << CycleLine(1, "000001.png") + QByteArray(16 * mebibyte + 1, 'x') << "line 2" << 0;
    }

    void a_file_beyond_its_bounds_is_refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, fault);
        const QString path = scratch_.filePath("bounds");
        QVERIFY(WriteText(path, text));
        QFETCH(int, frames);
        std::string problem;
        const auto read = ReadReplaySettings(path.toStdString(), problem);
        const QString said = QString::fromStdString(problem);
        QVERIFY2(read.has_value() == fault.isEmpty(), qPrintable(said));
        if (read) {
            QCOMPARE(int(read->perFrame.size()), frames);
        } else {
            QVERIFY2(said.contains(path) && said.contains(fault), qPrintable(said));
        }
    }

    // {"target": [300, -5, 999], "tolerance": -1} was taken, and every
    // cycle turned left.
    void run_json_takes_numbers_as_the_command_line_does_naming_the_key_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");  // empty: taken
        const auto row = [](const char* name, const QByteArray& keys, const char* key) {
            QTest::newRow(name) << "{\"program\": \"zentrik-track\", " + keys + "}" << QString(key);
        };
        row("channels out of range", R"("target": [300, -5, 999], "tolerance": 40)", "target");
        row("a negative tolerance", R"("target": [200, 40, 40], "tolerance": -1)", "tolerance");
        row("a tolerance above 255", R"("target": [200, 40, 40], "tolerance": 256)", "tolerance");
        row("a fraction", R"("target": [200.5, 40, 40], "tolerance": 40)", "target");
        row("a tolerance as text", R"("target": [200, 40, 40], "tolerance": "40")", "tolerance");
        row("a target with no tolerance", R"("target": [200, 40, 40])", "tolerance");
        row("an exposure out of range", R"("target": [1, 2, 3], "tolerance": 4, "exposure": 40000)",
            "exposure");
        row("a gain as text", R"("target": [1, 2, 3], "tolerance": 4, "gain": "high")", "gain");
        row("a negative interval", R"("target": [1, 2, 3], "tolerance": 4, "interval_ms": -1)",
            "interval_ms");
        row("the bounds themselves",
            R"("target": [0, 255, 0], "tolerance": 255, "exposure": -32768, "gain": 32767, )"
            R"("interval_ms": 86400000)",
            "");
        row("a window's fields that held no number", R"("target": null, "tolerance": null)", "");
    }

    void run_json_takes_numbers_as_the_command_line_does_naming_the_key()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        const QString path = scratch_.filePath("run.json");
        QVERIFY(WriteText(path, text));
        for (const Reader& reader : {Reader(ReadsAsReplay), Reader(ReadsAsRunSettings)}) {
            std::string problem;
            const bool taken = reader(path, problem);
            const QString said = QString::fromStdString(problem);
            QVERIFY2(taken == key.isEmpty(), qPrintable(said));
            if (!taken) {
                QVERIFY2(said.contains(path) && said.contains(key + " must be"), qPrintable(said));
            }
        }
    }

    // The window's fields hold any 32-bit number, and a replay without a
    // controller scans with what they held; with a controller only what
    // the command line would take.
    void a_cycles_numbers_are_checked_against_the_range_asked_for_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("tolerance");
        QTest::addColumn<bool>("asTheCommandLine");
        QTest::addColumn<QString>("key");  // empty: taken
        QTest::newRow("300 as the field held it")
            << QByteArray("[10, 20, 30]") << QByteArray("300") << false << "";
        QTest::newRow("300 with a controller")
            << QByteArray("[10, 20, 30]") << QByteArray("300") << true << "read_tolerance";
        QTest::newRow("a negative channel with a controller")
            << QByteArray("[-1, 20, 30]") << QByteArray("15") << true << "read_target";
        QTest::newRow("the field's lowest")
            << QByteArray("[-2147483648, 0, 0]") << QByteArray("2147483647") << false << "";
        QTest::newRow("beyond 32 bits")
            << QByteArray("[10, 20, 30]") << QByteArray("2147483648") << false << "read_tolerance";
        QTest::newRow("a fraction, which no field holds")
            << QByteArray("[10, 20.5, 30]") << QByteArray("15") << false << "read_target";
    }

    void a_cycles_numbers_are_checked_against_the_range_asked_for()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, tolerance);
        QFETCH(bool, asTheCommandLine);
        QFETCH(QString, key);
        const QString path = scratch_.filePath("cycle-lines");
        QVERIFY(WriteText(path, CycleLine(1, "000001.png") + CycleLine(2, "") +
                                    CycleLine(3, "000002.png", target, tolerance)));
        std::string problem;
        const auto read = ReadReplaySettings(path.toStdString(), problem,
                                             asTheCommandLine ? kChannelValues : kFieldValues);
        const QString said = QString::fromStdString(problem);
        QVERIFY2(read.has_value() == key.isEmpty(), qPrintable(said));
        if (read) {
            QCOMPARE(read->perFrame.size(), std::size_t(2));
            QCOMPARE(QByteArray::number(read->perFrame[1].tolerance), tolerance);
        } else {
            QVERIFY2(said.contains(path + " line 3") && said.contains(key + " must be"),
                     qPrintable(said));
        }
    }

    // A run.json replay knows the recording's frames from the cycles.jsonl
    // beside it, and is refused when that cannot be read.
    void a_run_json_takes_the_frames_from_the_cycles_beside_it_data()
    {
        QTest::addColumn<QByteArray>("cycles");  // empty: none beside it
        QTest::addColumn<int>("frames");         // -1: refused
        QTest::newRow("none beside it") << QByteArray() << 0;
        QTest::newRow("three frames, a cycle without one")
            << CycleLine(1, "000001.png") + CycleLine(2, "") + CycleLine(3, "000002.png") +
                   CycleLine(4, "000003.png")
            << 3;
        QTest::newRow("a broken line") << CycleLine(1, "000001.png") + "{\"cycle\": 2,\n" << -1;
        QTest::newRow("another run.json, not cycles")
            << QByteArray(R"({"target": [1, 2, 3], "tolerance": 4})") << -1;
    }

    void a_run_json_takes_the_frames_from_the_cycles_beside_it()
    {
        QFETCH(QByteArray, cycles);
        QFETCH(int, frames);
        QTemporaryDir folder;
        const QString settings = folder.filePath("run.json");
        QVERIFY(WriteText(settings, R"({"target": [200, 40, 40], "tolerance": 40})"));
        const QString lines = folder.filePath("cycles.jsonl");
        QVERIFY(cycles.isEmpty() || WriteText(lines, cycles));
        std::string problem;
        const auto read = ReadReplaySettings(settings.toStdString(), problem);
        QVERIFY2(read.has_value() == (frames >= 0), problem.c_str());
        if (read) {
            QCOMPARE(int(read->frames.count), frames);
            QCOMPARE(QString::fromStdString(read->frames.listedIn), frames > 0 ? lines : QString());
            QVERIFY(read->perFrame.empty());  // a run.json's replay adapts
        } else {
            QVERIFY2(QString::fromStdString(problem).contains(lines), problem.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(RunSettingsTest)
#include "tst_run_settings.moc"
