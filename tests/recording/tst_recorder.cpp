// The recorder and its writer process: frames written as grabbed and
// numbered without gaps, each line after the frame it names, what is queued
// on disk once the recorder ends; only a new or empty folder taken, and no
// file replaced or link followed in it; a disk or an encoder that cannot keep
// up (frames dropped and counted, said once, naming which); a disk that holds
// the writer at the end (given up on, the loss counted); a write that fails
// (the recording stops, said once); and the settings a replay reads back
// from run.json and cycles.jsonl.

#include <signal.h>
#include <sys/wait.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "recording/RunRecorder.h"
#include "recording/RunSettings.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/support/BmpFrame.h"

using namespace zentrik;
using namespace zentrik::recording;
using namespace zentrik::testing;

namespace {

// A frame as GrabFrame leaves it: the picture and one byte more.
std::vector<std::uint8_t> GrabbedFrame(int seed)
{
    // Every value is narrowed to eight bits, so it wraps past 255. The seed shifts the three
    // values by 1, 11 and 5 a step: pixel (0, 0) is 1, 11, 5 for seed 1 and 2, 22, 10 for seed 2.
    // Frames of neighbouring cycles therefore differ, and one stored twice or out of order shows
    // when compared.
    std::vector<std::uint8_t> frame = MakeFrame([seed](int x, int row) {
        return Rgb{std::uint8_t(x * 7 + seed), std::uint8_t(row * 3 + seed * 11),
                   std::uint8_t((x ^ row) + seed * 5)};
    });
    // The tests compare whole vectors, so what is read back from a recording has to end in this
    // byte too.
    frame.push_back(0);
    return frame;
}

// The number serves three times, as cycle, as the picture's seed and as the target's tolerance, so
// a line or frame that got another cycle's data can be told from the right one.
CycleRecord CycleWithFrame(long long number)
{
    CycleRecord record;
    record.cycle = number;
    record.summary.frame = GrabbedFrame(int(number));
    record.summary.target = modImageProcess::ScanTarget{200, 40, 40, int(number)};
    record.summary.direction = -10;
    record.text = "Turn Left:-10";
    return record;
}

// The frame stays empty and the target unset; the cycle's line then has null for both, and no
// frame number is used up.
CycleRecord CycleWithoutPicture(long long number)
{
    CycleRecord record;
    record.cycle = number;
    record.summary.grabFailure = modImageProcess::GrabFailure{"no new frame within 2 s", false};
    record.text = modImageProcess::kNoPictureText;
    return record;
}

// One set of values for every recording made here. The run.json test compares them one by one with
// what it reads back, so a changed number has to be changed there as well.
RunSettings Settings()
{
    RunSettings settings;
    settings.program = "zentrik-track";
    settings.version = "9.9.9";
    settings.started = LocalTimeNow();
    settings.source = "stream http://127.0.0.1:8090/stream.mjpg";
    settings.target = modImageProcess::ScanTarget{200, 40, 40, 30};
    settings.exposure = 90;
    settings.gain = -3;
    settings.intervalMs = 250;
    return settings;
}

// Holds the writer before each write until opened: a disk that has fallen
// behind.
class Gate {
public:
    // Blocks the calling thread until open() has been called. The predicate is checked before the
    // first wait, so a gate opened early lets the caller straight through, and a spurious wakeup
    // does not.
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    // Opens for good: nothing sets the flag back, so later passes do not wait.
    void open()
    {
        {
            // The inner scope gives the mutex up before the notify, so a woken thread does not run
            // straight into a lock still held here.
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Collects the recorder's notices. The mutex lets a notice arrive on one thread while the test
// reads on another.
struct Notices {
    std::mutex mutex;
    QStringList lines;
    void operator()(const std::string& line)
    {
        const std::lock_guard lock(mutex);
        lines << QString::fromStdString(line);
    }
    // Gives a copy and clears nothing: a second call returns the same lines again, with any that
    // came since.
    QStringList taken()
    {
        const std::lock_guard lock(mutex);
        return lines;
    }
};

// Every name below `root`, with what it holds or where it links.
QStringList Tree(const QString& root)
{
    QStringList tree;
    // System and Hidden bring in dangling links, FIFOs and dot files, which a plain listing leaves
    // out. Without FollowSymlinks the walk lists a link but does not go into it.
    QDirIterator entries(root,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // A link is asked about first, since reading it would give the bytes of the file it points
        // to and hide a link swapped for a copy. Hex keeps any content on one printable line.
        tree << entry.filePath() + " " +
                    (entry.isSymLink() ? "-> " + entry.symLinkTarget()
                                       : QString::fromLatin1(ReadBytes(entry.filePath()).toHex()));
    }
    // QDirIterator promises no order, so two trees can be compared only once sorted.
    tree.sort();
    return tree;
}

// The options keep a reference to `notices`, which must outlive the recorder. The tests declare it
// first, so it is destroyed last.
RunRecorder::Options Reporting(Notices& notices)
{
    RunRecorder::Options options;
    options.notice = [&notices](const std::string& line) { notices(line); };
    return options;
}

}  // namespace

// Qt Test calls each slot once, or once for each row of the slot of the same name ending in _data.
// The tests share no members: each makes its own scratch folder, and those that read a finished
// recording destroy the recorder first, for that is what gets the queue written.
class RecorderTest : public QObject {
    Q_OBJECT

private slots:
    void frames_are_kept_as_grabbed_and_numbered_without_gaps()
    {
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        Notices notices;
        std::vector<std::vector<std::uint8_t>> grabbed;
        {
            auto recorder =
                RunRecorder::start(folder.toStdString(), Settings(), Reporting(notices));
            QVERIFY(recorder);
            for (long long number = 1; number <= 6; ++number) {
                // The third cycle has no picture, which sets the two counts apart: from there on
                // cycle 4 has frame 000003.png and cycle 6 has 000005.png.
                CycleRecord cycle =
                    number == 3 ? CycleWithoutPicture(number) : CycleWithFrame(number);
                // Copied before record() is called, because that call empties the frame.
                if (!cycle.summary.frame.empty()) {
                    grabbed.push_back(cycle.summary.frame);
                }
                recorder->record(cycle);
                QVERIFY(cycle.summary.frame.empty());  // taken, not copied
            }
        }  // ends the recorder: everything queued is written first
        // A dropped frame or a failed write would have left a line here.
        QCOMPARE(notices.taken(), QStringList());

        QCOMPARE(FrameFiles(folder), QStringList({"000001.png", "000002.png", "000003.png",
                                                  "000004.png", "000005.png"}));
        // A frame's file bears a .part name until it is complete; none may be left after the end.
        QCOMPARE(PartFiles(folder), QStringList());
        // Compares the pictures read back, in file order, with those of cycles 1, 2, 4, 5 and 6,
        // byte for byte.
        QVERIFY(RecordedFrames(folder) == grabbed);

        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), 6);
        // The empty string stands for the cycle without a picture, as toString() gives one for a
        // JSON null.
        const QStringList frames = {"000001.png", "000002.png", "",
                                    "000003.png", "000004.png", "000005.png"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(lines[i]["cycle"].toInt(), i + 1);
            QCOMPARE(lines[i]["frame"].toString(), frames[i]);
        }
        // toString() is empty for a missing key as well; isNull() is true only when the key is
        // there and holds null.
        QVERIFY(lines[2]["frame"].isNull());
        QVERIFY(lines[2]["read_target"].isNull());
        QCOMPARE(lines[3]["read_target"].toArray(), QJsonArray({200, 40, 40}));
        // lines[3] is cycle 4, and CycleWithFrame put the cycle's number in the tolerance.
        QCOMPARE(lines[3]["read_tolerance"].toInt(), 4);
    }

    void run_json_holds_the_settings_as_they_were()
    {
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        RunSettings written = Settings();
        // The texts are kept apart from the target's numbers: "40.4" has to come back as typed,
        // although the target holds 40.
        written.fieldTexts = std::array<std::string, 4>{"200", "40", "40.4", "30"};
        // The recorder returned here is a temporary, destroyed at the end of the statement. That
        // ends the recording, so run.json is complete before it is read below.
        RunRecorder::start(folder.toStdString(), written, {});
        std::string problem;
        const auto read = ReadRunSettings((folder + "/run.json").toStdString(), problem);
        QVERIFY2(read, problem.c_str());
        QCOMPARE(read->program, written.program);
        QCOMPARE(read->version, written.version);
        QCOMPARE(read->started, written.started);
        QCOMPARE(read->source, written.source);
        QVERIFY(read->target && read->target->red == 200 && read->target->tolerance == 30);
        QCOMPARE(read->exposure, 90);
        QCOMPARE(read->gain, -3);
        QCOMPARE(read->intervalMs, 250);
        QVERIFY(read->fieldTexts == written.fieldTexts);
    }

    void a_folder_that_is_not_new_or_empty_is_refused_and_left_alone_data()
    {
        QTest::addColumn<QString>("inside");  // below the scratch folder
        QTest::addColumn<QString>("cause");
        // "file" is made as a plain file by the test, so no folder can be created beneath it.
        QTest::newRow("a folder under a plain file") << "file/run"
                                                     << "cannot make the folder";
        QTest::newRow("a plain file") << "file"
                                      << "not a folder";
        QTest::newRow("a folder that holds a recording") << "old"
                                                         << "not empty: it holds ";
        // The folder holds 000002.png and 000003.png.part, and a directory lists its entries in no
        // fixed order. The expected text stops at the digits both names share, so either may be
        // the one reported.
        QTest::newRow("the user's own frame and a link named as a part file") << "own"
                                                                              << "it holds 00000";
        // The folder it leads to is empty and would be taken under its own name; it is the link
        // that is refused.
        QTest::newRow("a link to an empty folder") << "link"
                                                   << "symbolic link";
    }

    void a_folder_that_is_not_new_or_empty_is_refused_and_left_alone()
    {
        QFETCH(QString, inside);
        QFETCH(QString, cause);
        QTemporaryDir scratch;
        QVERIFY(WriteBytes(scratch.filePath("file"), "the user's"));
        QVERIFY(WriteBytes(scratch.filePath("outside"), "the user's"));
        {
            // Makes a real recording and ends it at once, so "old" holds what a finished run
            // leaves behind.
            RunRecorder::start(scratch.filePath("old").toStdString(), Settings(), {});
        }
        QVERIFY(QDir(scratch.path()).mkpath("own") && QDir(scratch.path()).mkpath("empty"));
        QVERIFY(WriteBytes(scratch.filePath("own/000002.png"), "the user's"));
        QVERIFY(QFile::link(scratch.filePath("outside"), scratch.filePath("own/000003.png.part")));
        QVERIFY(QFile::link(scratch.filePath("empty"), scratch.filePath("link")));
        // Taken after the last piece of setup and before the claim, so any difference later is the
        // claim's doing.
        const QStringList before = Tree(scratch.path());

        Notices notices;
        const QString folder = scratch.filePath(inside);
        const RunRecorder::Claim claim =
            RunRecorder::claim(folder.toStdString(), Reporting(notices));
        QVERIFY(!claim.recorder);
        QVERIFY(!claim.diskSilent);
        const QString line = QString::fromStdString(claim.line());
        QVERIFY2(line.startsWith("--record " + folder + ": ") && line.contains(cause) &&
                     line.contains("name a new or empty folder"),
                 qPrintable(line));
        // A refusal comes back in the claim alone. Nothing goes to the notice callback, so a
        // caller that prints claim.line() does not say it twice.
        QCOMPARE(notices.taken(), QStringList());
        // Covers contents and link targets as well as names, and the whole scratch folder, so a
        // change to the file outside would show too.
        QCOMPARE(Tree(scratch.path()), before);
    }

    void a_new_or_empty_folder_is_taken_data()
    {
        QTest::addColumn<QString>("inside");
        // Neither a nor a/b exists, so the claim has to make the parents as well.
        QTest::newRow("missing, with its parents") << "a/b/run";
        QTest::newRow("empty") << "empty";
    }

    void a_new_or_empty_folder_is_taken()
    {
        QFETCH(QString, inside);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath("empty"));
        const QString folder = scratch.filePath(inside);
        {
            // The way in by steps: claim() takes the folder, begin() hands over the settings, and
            // only then are cycles recorded. The other tests use start(), which is given the
            // settings at once.
            RunRecorder::Claim claim = RunRecorder::claim(folder.toStdString(), {});
            QVERIFY2(claim.recorder, claim.line().c_str());
            claim.recorder->begin(Settings());
            CycleRecord cycle = CycleWithFrame(1);
            claim.recorder->record(cycle);
        }
        QCOMPARE(FrameFiles(folder), QStringList({"000001.png"}));
        QCOMPARE(RecordedLines(folder).size(), 1);
    }

    // Files are made new inside the folder opened at the start: one that
    // has come to bear a frame's name is not replaced, and a link is not
    // followed out of the folder.
    void a_name_taken_during_the_run_stops_the_recording_and_is_left_alone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::newRow("a file named as the frame") << "000002.png" << false;
        QTest::newRow("a link named as the frame's part file") << "000002.png.part" << true;
    }

    void a_name_taken_during_the_run_stops_the_recording_and_is_left_alone()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        QVERIFY(WriteBytes(scratch.filePath("outside"), "the user's"));
        Notices notices;
        // The recorder starts before the name is planted, since a folder that already held it
        // would be refused.
        auto recorder = RunRecorder::start(folder.toStdString(), Settings(), Reporting(notices));
        QVERIFY(recorder);
        if (link) {
            QVERIFY(QFile::link(scratch.filePath("outside"), folder + "/" + name));
        } else {
            QVERIFY(WriteBytes(folder + "/" + name, "the user's"));
        }
        // Cycle 1 is written, cycle 2 meets the taken name, and cycle 3 is there to show that
        // nothing is written after the stop.
        for (long long number = 1; number <= 3; ++number) {
            CycleRecord cycle = CycleWithFrame(number);
            recorder->record(cycle);
        }
        // record() returns before the writer has tried the file, so the stop is waited for, not
        // expected at once.
        QTRY_VERIFY(!recorder->recording());
        recorder.reset();
        QCOMPARE(ReadBytes(scratch.filePath("outside")), QByteArray("the user's"));
        if (!link) {
            QCOMPARE(ReadBytes(folder + "/" + name), QByteArray("the user's"));
        }
        // A line follows the frame it names. Frame 2 was never written, so the line of cycle 2 is
        // not there either.
        QCOMPARE(RecordedLines(folder).size(), 1);
        const QStringList said = notices.taken();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("stopped") && said[0].contains("000002.png"),
                 qPrintable(said[0]));
    }

    // The queue is full either way; the notice says which one fell behind,
    // for the cure differs (a longer interval, or a faster disk).
    void frames_that_find_the_queue_full_are_dropped_counted_and_said_once_data()
    {
        QTest::addColumn<bool>("diskHeld");  // else the encoder
        QTest::addColumn<QString>("behind");
        QTest::newRow("a disk that cannot keep up") << true << "the disk cannot keep up";
        QTest::newRow("an encoder that cannot keep up") << false << "PNG encoder cannot keep up";
    }

    void frames_that_find_the_queue_full_are_dropped_counted_and_said_once()
    {
        QFETCH(bool, diskHeld);
        QFETCH(QString, behind);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        Notices notices;
        Gate encoder;
        // Counts frames reaching the encoder. It is atomic because the callback runs off the
        // test's thread: the test goes on recording while the callback is held at the gate.
        std::atomic<int> encodings = 0;
        RunRecorder::Options options = Reporting(notices);
        // Three of the ten frames fit and seven are dropped. A frame being encoded or waiting for
        // the writer still counts towards the three, or a fourth file would appear below.
        options.queuedFrames = 3;
        options.beforeEncode = [&] {
            ++encodings;
            if (!diskHeld) {
                encoder.pass();
            }
        };
        auto recorder = RunRecorder::start(folder.toStdString(), Settings(), options);
        QVERIFY(recorder);
        if (diskHeld) {
            // SIGSTOP cannot be caught or ignored, so the writer stands still until SIGCONT,
            // whatever it was doing.
            QCOMPARE(::kill(recorder->writerProcess(), SIGSTOP), 0);
        }
        for (long long number = 1; number <= 10; ++number) {
            CycleRecord cycle = CycleWithFrame(number);
            recorder->record(cycle);  // returns at once, held or not
            // Waiting for each encoding makes sure the encoder is idle when the queue fills, so
            // the notice has to name the disk. Frames from the fourth on are dropped before the
            // encoder, and waiting for them would time out.
            if (diskHeld && number <= 3) {
                // The encoder keeps up: each frame goes on to the writer.
                QTRY_COMPARE(encodings.load(), int(number));
            }
        }
        // Writer and encoder are both let go before the reset, which writes out what is queued; a
        // writer still stopped would be given up on and its frames lost.
        if (diskHeld) {
            QCOMPARE(::kill(recorder->writerProcess(), SIGCONT), 0);
        }
        encoder.open();
        recorder.reset();

        QCOMPARE(FrameFiles(folder), QStringList({"000001.png", "000002.png", "000003.png"}));
        const QList<QJsonObject> lines = RecordedLines(folder);
        QCOMPARE(lines.size(), 10);  // every cycle's line, dropped frame or not
        // The count is a running total. Index 3 is cycle 4, the first drop, with 1; index 9 is
        // cycle 10, with 7.
        for (int i = 3; i < 10; ++i) {
            QVERIFY(lines[i]["frame"].isNull());
            QCOMPARE(lines[i]["frames_dropped"].toInt(), i - 2);
        }
        // Until the first drop the key is absent, not zero.
        QVERIFY(!lines[2].contains("frames_dropped"));
        const QStringList said = notices.taken();
        QCOMPARE(said.size(), 1);
        QVERIFY2(
            said[0].contains(behind) && said[0].contains("dropped") && said[0].contains(folder),
            qPrintable(said[0]));
    }

    // A disk that holds the writer (here the writer stopped, as a stalled
    // disk leaves it) does not hold the end: it says it waits, then what was
    // lost, and the writer is ended.
    void an_end_with_the_disk_held_gives_up_on_the_writer_and_counts_the_frames_lost()
    {
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        Notices notices;
        auto recorder = RunRecorder::start(folder.toStdString(), Settings(), Reporting(notices));
        QVERIFY(recorder);
        // Kept now, as the recorder is gone by the time the process is looked for.
        const pid_t writer = recorder->writerProcess();
        QCOMPARE(::kill(writer, SIGSTOP), 0);
        for (long long number = 1; number <= 5; ++number) {
            CycleRecord cycle = CycleWithFrame(number);
            recorder->record(cycle);
        }
        // No SIGCONT is ever sent, so the end has to come from the recorder's own limit on
        // waiting.
        recorder.reset();  // a hang here is the fault
        const QStringList said = notices.taken();
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].contains("waiting") && said[0].contains("5 frames"), qPrintable(said[0]));
        // The lines are lost with the frames, for they go through the same writer. Five cycles,
        // all with pictures, make five of each.
        QVERIFY2(said[1].contains(folder) && said[1].contains("5 frames and 5 lines") &&
                     said[1].contains("not written"),
                 qPrintable(said[1]));
        // Reaped by the recorder, or once the kill has landed.
        QTRY_VERIFY(::waitpid(writer, nullptr, WNOHANG) == writer || errno == ECHILD);
        // The writer was stopped before the first cycle was recorded, so no frame can have reached
        // the folder.
        QCOMPARE(FrameFiles(folder), QStringList());
    }

    void a_write_that_fails_stops_the_recording_and_says_so_once()
    {
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("run");
        Notices notices;
        std::atomic<int> stops = 0;
        RunRecorder::Options options = Reporting(notices);
        options.stopped = [&stops] { ++stops; };
        auto recorder = RunRecorder::start(folder.toStdString(), Settings(), options);
        QVERIFY(recorder);
        // The writer must have got past run.json before the folder goes. Otherwise the settings
        // could be the write that fails, and the notice would not name 000001.png.
        QTRY_VERIFY(QFile::exists(folder + "/run.json"));
        std::filesystem::remove_all(folder.toStdString());  // the folder taken away
        for (long long number = 1; number <= 4; ++number) {
            CycleRecord cycle = CycleWithFrame(number);
            recorder->record(cycle);
        }
        QTRY_VERIFY(!recorder->recording());
        recorder.reset();
        // Read after the reset, so a second call made while the recorder was ending would be
        // counted too. Four cycles were recorded, but the stop is reported once.
        QCOMPARE(stops.load(), 1);
        const QStringList said = notices.taken();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("stopped") && said[0].contains("000001.png") &&
                     said[0].contains("tracking goes on"),
                 qPrintable(said[0]));
    }

    void a_replay_reads_the_start_or_each_frames_settings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("start");  // empty: none
        QTest::addColumn<int>("perFrame");
        QTest::newRow("run.json") << QByteArray(R"({"program": "zentrik-track", "target": )"
                                                R"([200, 40, 41], "tolerance": 30})")
                                  << QList<int>{200, 40, 41, 30} << 0;
        // A null target is accepted: the read succeeds and only `start` is left without a value.
        QTest::newRow("a window's run.json with no number in a field")
            << QByteArray(R"({"program": "zentrik", "target": null, "tolerance": null})")
            << QList<int>{} << 0;
        // Three lines give two entries, as the first cycle has no frame. `start` comes from the
        // first cycle that has one, here 10, 20, 30 with tolerance 5.
        QTest::newRow("cycles.jsonl, a cycle without a frame passed over")
            << QByteArray(R"({"cycle": 1, "frame": null, "read_target": null, )"
                          R"("read_tolerance": null})"
                          "\n"
                          R"({"cycle": 2, "frame": "000001.png", "read_target": )"
                          R"([10, 20, 30], "read_tolerance": 5})"
                          "\n"
                          R"({"cycle": 3, "frame": "000002.png", "read_target": )"
                          R"([11, 20, 30], "read_tolerance": 300})"
                          "\n")
            << QList<int>{10, 20, 30, 5} << 2;
    }

    void a_replay_reads_the_start_or_each_frames_settings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, start);
        QFETCH(int, perFrame);
        QTemporaryDir scratch;
        QFile file(scratch.filePath("settings"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        // Closing flushes QFile's buffer; the reader opens the file by name and could otherwise
        // find it short. The name has no extension, so the two kinds of settings are told apart by
        // content.
        file.close();
        std::string problem;
        const auto read = ReadReplaySettings(file.fileName().toStdString(), problem);
        QVERIFY2(read, problem.c_str());
        QCOMPARE(read->start.has_value(), !start.isEmpty());
        if (read->start) {
            QCOMPARE(QList<int>({read->start->red, read->start->green, read->start->blue,
                                 read->start->tolerance}),
                     start);
        }
        QCOMPARE(int(read->perFrame.size()), perFrame);
        if (perFrame == 2) {
            // Entries are counted by frame, not by cycle: index 1 is the second frame, which cycle
            // 3 recorded.
            QCOMPARE(read->perFrame[1].red, 11);
            QCOMPARE(read->perFrame[1].tolerance, 300);  // as the window's field held it
        }
    }

    void settings_a_replay_cannot_use_are_refused_naming_the_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("fault");
        QTest::newRow("not JSON") << QByteArray("tolerance = 30\n") << "not a run's settings";
        QTest::newRow("a target of two channels")
            << QByteArray(R"({"target": [1, 2], "tolerance": 3})") << "target must be";
        // The second line breaks off inside a string, as a line cut short would. The first is
        // good, so the message has to count lines to name the right one.
        QTest::newRow("a broken second line")
            << QByteArray(R"({"cycle": 1, "frame": "000001.png", "read_target": [1, 2, 3], )"
                          R"("read_tolerance": 4})"
                          "\n{\"cycle\": 2, \"fra\n")
            << "line 2";
        // The frame is named but read_target and read_tolerance are missing, so there is nothing
        // to scan it with. That differs from a null frame, which is passed over.
        QTest::newRow("a frame without what it was scanned with")
            << QByteArray(R"({"cycle": 1, "frame": "000001.png"})") << "line 1";
        // The line itself is valid, so the fault belongs to the whole file and no line is named.
        QTest::newRow("no cycle with a frame")
            << QByteArray(R"({"cycle": 1, "frame": null})") << "no cycle with a frame";
    }

    void settings_a_replay_cannot_use_are_refused_naming_the_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, fault);
        QTemporaryDir scratch;
        QFile file(scratch.filePath("settings"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        std::string problem;
        QVERIFY(!ReadReplaySettings(file.fileName().toStdString(), problem));
        // The message has to name the file as well as the fault, as it is all the caller gets
        // besides the failure.
        QVERIFY2(QString::fromStdString(problem).contains(fault) &&
                     QString::fromStdString(problem).contains(file.fileName()),
                 problem.c_str());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below it is
// required because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(RecorderTest)
#include "tst_recorder.moc"
