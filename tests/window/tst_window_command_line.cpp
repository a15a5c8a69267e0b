// The window's program started as a user starts it, from a shell with no
// display: whatever can be answered without a window (help, version, every
// option error, the want of a display itself) is one clear answer and an
// exit status, never Qt's platform-plugin abort. And with one (offscreen):
// --timer runs the periodic cycles without a click, and a stop signal closes
// the window cleanly whatever the camera and the link are doing.

#include <signal.h>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/recording/MadeRecording.h"
#include "tests/sim/SimProcess.h"
#include "zentrik/BuildInfo.h"

namespace {

// Starts the built window program as a child process and judges it from outside, by exit status,
// standard output and lines of standard error. RunWithoutDisplay gathers these in a Finished for
// the tests of options and of the absent display. If the program crashes or hangs, status keeps
// its -1, which matches none of the expected 0, 1 or 2, and errLines holds the reason. The timer
// test instead starts the window on Qt's offscreen platform against a simulator and watches the
// commands that reach it.
struct Finished {
    int status = -1;
    QString out;
    QStringList errLines;
};

Finished RunWithoutDisplay(const QStringList& arguments,
                           const QString& program = ZENTRIK_WINDOW_EXECUTABLE)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(name);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished finished;
    // A guard against a hang only; the program answers at once.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
        finished.errLines << "crashed or hung: " + process.errorString() + " " +
                                 QString::fromLocal8Bit(process.readAllStandardError());
        return finished;
    }
    finished.status = process.exitCode();
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.errLines =
        QString::fromLocal8Bit(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return finished;
}

// What an option error line says between "PROGRAM: " and "; see PROGRAM
// --help"; the whole line when it is not such a line.
QString Said(const QString& line, const QString& program)
{
    const QString end = "; see " + program + " --help";
    if (!line.startsWith(program + ": ") || !line.endsWith(end)) {
        return line;
    }
    return line.mid(program.size() + 2).chopped(end.size());
}

}  // namespace

class WindowCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void option_error_is_one_usage_line_and_status_2_without_display_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");  // what the line must point at

        QTest::newRow("unknown long option") << QStringList{"--bogus"} << "bogus";
        // Case matters: -V is an error, while -v prints the version.
        QTest::newRow("unknown short option") << QStringList{"-V"} << "V";
        QTest::newRow("option without its value") << QStringList{"--port"} << "port";
        QTest::newRow("camera without its source") << QStringList{"--camera"} << "camera";
        QTest::newRow("port not a number") << QStringList{"--port", "abc"} << "'abc'";
        // This row and the next stand just outside the valid ports, 1 to 65535.
        QTest::newRow("port 0") << QStringList{"--port", "0"} << "'0'";
        QTest::newRow("port beyond 65535") << QStringList{"--port", "65536"} << "'65536'";
        QTest::newRow("stray argument") << QStringList{"localhost"} << "localhost";
        QTest::newRow("bad option after good ones")
            << QStringList{"--host", "127.0.0.1", "--camera", "0", "--bogus"} << "bogus";
        // Qt's own options must be accepted, with or without a value, so that the message names
        // --bogus and not -style or -reverse.
        QTest::newRow("bad option after Qt's own")
            << QStringList{"-style", "fusion", "-reverse", "--bogus"} << "bogus";
    }

    void option_error_is_one_usage_line_and_status_2_without_display()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const Finished finished = RunWithoutDisplay(arguments);
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.out.isEmpty(), qPrintable(finished.out));
        // Checked before first() is called, which needs a list that isn't empty.
        QCOMPARE(finished.errLines.size(), 1);
        const QString& line = finished.errLines.first();
        QVERIFY2(line.startsWith("zentrik: "), qPrintable(line));
        QVERIFY2(line.contains(named), qPrintable(line));
        QVERIFY2(line.endsWith("see zentrik --help"), qPrintable(line));
    }

    void the_start_target_is_refused_as_zentrik_track_refuses_it_data()
    {
        QTest::addColumn<QStringList>("arguments");
        static QTemporaryDir folder;
        const QString outOfRange = folder.filePath("run.json");
        QVERIFY(zentrik::testing::WriteFileText(
            outOfRange, R"({"program": "zentrik-track", "target": [300, 0, 0], "tolerance": 15})"));
        const QString good = folder.filePath("good.json");
        QVERIFY(zentrik::testing::WriteFileText(
            good, R"({"program": "zentrik-track", "target": [40, 40, 200], "tolerance": 30})"));
        const QString noTarget = folder.filePath("no-target.json");
        QVERIFY(zentrik::testing::WriteFileText(
            noTarget, R"({"program": "zentrik", "target": null, "tolerance": null})"));
        QTest::newRow("a target of two channels") << QStringList{"--target", "1,2"};
        QTest::newRow("a tolerance beyond 255") << QStringList{"--tolerance", "256"};
        QTest::newRow("settings not there") << QStringList{"--settings", "/nonexistent/run.json"};
        QTest::newRow("settings with a channel beyond 255")
            << QStringList{"--settings", outOfRange};
        QTest::newRow("settings without a target")
            << QStringList{"--settings", noTarget, "--target", "1,2,3"};
        QTest::newRow("a bad target beside good settings")
            << QStringList{"--settings", good, "--target", "300,0,0"};
    }

    // One rule for both: the same line after each program's name.
    void the_start_target_is_refused_as_zentrik_track_refuses_it()
    {
        QFETCH(QStringList, arguments);
        const Finished window = RunWithoutDisplay(arguments);
        const Finished track = RunWithoutDisplay(arguments, ZENTRIK_TRACK_EXECUTABLE);
        QCOMPARE(window.status, 2);
        QCOMPARE(track.status, 2);
        QCOMPARE(window.errLines.size(), 1);
        QCOMPARE(track.errLines.size(), 1);
        QCOMPARE(Said(window.errLines.first(), "zentrik"),
                 Said(track.errLines.first(), "zentrik-track"));
    }

    void help_and_version_answer_without_display_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("start");

        // The newline is part of the expected start, so nothing may follow the version number on
        // its line.
        const QString version = QString("zentrik %1\n").arg(zentrik::build::kVersion);
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: zentrik [options]";
        QTest::newRow("-h") << QStringList{"-h"} << "Usage: zentrik [options]";
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        // xcb needs a display, so this passes only if the version is answered before Qt loads its
        // platform plugin.
        QTest::newRow("after Qt's own options")
            << QStringList{"-platform", "xcb", "--style=fusion", "--version"} << version;
    }

    void help_and_version_answer_without_display()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, start);
        const Finished finished = RunWithoutDisplay(arguments);
        QCOMPARE(finished.status, 0);
        QVERIFY2(finished.out.startsWith(start), qPrintable(finished.out));
        QVERIFY2(finished.errLines.isEmpty(), qPrintable(finished.errLines.join('\n')));
    }

    // The options are valid, so the program gets past parsing and fails for want of a display:
    // status 1, distinct from the 2 of an option error. The line must also name DISPLAY and
    // zentrik-track.
    void good_options_without_display_say_so_in_one_line()
    {
        const Finished finished = RunWithoutDisplay({"--camera", "0", "--host", "127.0.0.1"});
        QCOMPARE(finished.status, 1);
        QCOMPARE(finished.errLines.size(), 1);
        const QString& line = finished.errLines.first();
        QVERIFY2(line.startsWith("zentrik: no display"), qPrintable(line));
        QVERIFY2(line.contains("DISPLAY") && line.contains("zentrik-track"), qPrintable(line));
    }

    void timer_option_runs_the_cycles_without_a_click()
    {
        zentrik::simtest::SimProcess sim({"--verbose"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(ZENTRIK_WINDOW_EXECUTABLE,
                     {"-platform", "offscreen", "--camera", sim.streamUrl(), "--host", "127.0.0.1",
                      "--port", QString::number(sim.controllerPort()), "--timer"});
        QVERIFY(window.waitForStarted());
        // Each cycle finds no target in the sim's frame and turns: the
        // second command shows the cycles go on by themselves.
        QTRY_VERIFY_WITH_TIMEOUT(sim.errorOutput().contains("command 2 "),
                                 zentrik::simtest::kSafetyMs);
        window.terminate();
        QVERIFY(window.waitForFinished(zentrik::simtest::kSafetyMs));
    }
    // SIGTERM closes the window as its close button does, in the middle of
    // the cycles: with the simulator stopped, the capture thread waits in a
    // read of the stalled stream and the cycle for a reply that cannot come.
    // Both are woken, and the program ends with status 0 (under the
    // sanitizers: with nothing leaked).
    void a_stop_signal_closes_the_window_cleanly_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("stream and link running") << false;
        QTest::newRow("stream and link stalled") << true;
    }
    void a_stop_signal_closes_the_window_cleanly()
    {
        QFETCH(bool, stalled);
        zentrik::simtest::SimProcess sim({"--verbose"});
        QVERIFY2(sim.failure().isEmpty(), qPrintable(sim.failure()));
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(ZENTRIK_WINDOW_EXECUTABLE,
                     {"-platform", "offscreen", "--camera", sim.streamUrl(), "--host", "127.0.0.1",
                      "--port", QString::number(sim.controllerPort()), "--timer"});
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.errorOutput().contains("command 2 "),
                                 zentrik::simtest::kSafetyMs);
        if (stalled) {
            ::kill(pid_t(sim.pid()), SIGSTOP);
        }
        const auto resume = qScopeGuard([&] { ::kill(pid_t(sim.pid()), SIGCONT); });
        window.terminate();
        QVERIFY(window.waitForFinished(zentrik::simtest::kSafetyMs));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
    }
};

// Creates a QCoreApplication only, so the test program itself runs without a display too.
QTEST_GUILESS_MAIN(WindowCommandLineTest)
#include "tst_window_command_line.moc"
