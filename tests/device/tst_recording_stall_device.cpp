// zentrik-track recording onto a disk that really stalls: a device-mapper
// disk in the test machine, suspended with dmsetup, so that the kernel holds
// every write to it. Stalled at the start, --record's check gives up after
// 2 s with one line and exit 1; stalled during the run, the cycles go on
// and a stop ends the program, saying how many frames were not written.
// Exits 77 (skipped) outside the test machine.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "tests/device/Vivid.h"
#include "tests/e2e/TrackProcess.h"

using namespace zentrik::devicetest;
using zentrik::e2e::TrackProcess;

namespace {

constexpr int kSafetyMs = 60000;
const QString kDiskName = "zentrik-stall";

// A program's run; empty when it ended with 0, else what it said.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kSafetyMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return program + " " + arguments.join(' ') +
               " failed: " + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }
    return {};
}

}  // namespace

class RecordingStallTest : public QObject {
    Q_OBJECT

private slots:
    // An ext4 file system on a device-mapper disk over a loop device,
    // mounted at `mount_`: what `dmsetup suspend` stalls.
    void initTestCase()
    {
        QVERIFY(scratch_.isValid());
        mount_ = scratch_.filePath("disk");
        const QString image = scratch_.filePath("disk.img");
        QVERIFY(QDir().mkpath(mount_));
        for (const auto& [program, arguments] :
             std::initializer_list<std::pair<QString, QStringList>>{
                 {"modprobe", {"dm-mod"}},
                 {"modprobe", {"loop"}},
                 {"modprobe", {"ext4"}},
                 {"truncate", {"-s", "32M", image}}}) {
            const QString failure = Run(program, arguments);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        QProcess losetup;
        losetup.start("losetup", {"--find", "--show", image});
        QVERIFY(losetup.waitForFinished(kSafetyMs) && losetup.exitCode() == 0);
        loop_ = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        const QString table = "0 65536 linear " + loop_ + " 0";
        for (const auto& [program, arguments] :
             std::initializer_list<std::pair<QString, QStringList>>{
                 {"dmsetup", {"create", kDiskName, "--noudevsync", "--table", table}},
                 // No udev in the test machine to make the node.
                 {"dmsetup", {"mknodes", kDiskName}},
                 {"mkfs.ext4", {"-q", "/dev/mapper/" + kDiskName}},
                 {"mount", {"/dev/mapper/" + kDiskName, mount_}}}) {
            const QString failure = Run(program, arguments);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void cleanup() { Run("dmsetup", {"resume", "--noudevsync", kDiskName}); }

    void a_disk_stalled_at_the_start_is_one_line_and_exit_1()
    {
        QVERIFY(Run("dmsetup", {"suspend", "--noudevsync", kDiskName}).isEmpty());
        // The check comes before the camera opens: none is needed.
        TrackProcess run(
            {"--camera", "/nonexistent", "--no-controller", "--record", mount_ + "/run1"});
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        QCOMPARE(run.exitCode(), 1);
        const QStringList said = run.errorLines();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(mount_ + "/run1") && said[0].contains("did not answer"),
                 qPrintable(said[0]));
    }

    void a_disk_stalled_during_the_run_holds_neither_the_cycles_nor_the_end()
    {
        QCOMPARE(LoadVivid(kWebcam), QString());
        TrackProcess run({"--camera", "/dev/video0", "--no-controller", "--interval", "0",
                          "--record", mount_ + "/run2"});
        QVERIFY2(run.waitForCycles(5), qPrintable(run.transcript()));
        QVERIFY(Run("dmsetup", {"suspend", "--noudevsync", kDiskName}).isEmpty());
        const auto stalled = run.cycles().size();
        QVERIFY2(run.waitForCycles(int(stalled) + 30), qPrintable(run.transcript()));
        run.sendSignal(SIGTERM);
        QVERIFY2(run.waitForEnd(), qPrintable(run.transcript()));
        QCOMPARE(run.exitCode(), 0);
        const QStringList lost = run.errorLines().filter("not written");
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost[0].contains(mount_ + "/run2"), qPrintable(lost[0]));
    }

    void cleanupTestCase()
    {
        Run("dmsetup", {"resume", "--noudevsync", kDiskName});
        Run("umount", {mount_});
        Run("dmsetup", {"remove", "--noudevsync", kDiskName});
        if (!loop_.isEmpty()) {
            Run("losetup", {"-d", loop_});
        }
    }

private:
    QTemporaryDir scratch_;
    QString mount_;
    QString loop_;
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_recording_stall_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    RecordingStallTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recording_stall_device.moc"
