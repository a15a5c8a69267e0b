// The tuner on a recording larger than its control group may hold: the
// built zentrik-tune, started in a cgroup v2 group of its own with a small
// memory.max and no swap, must open the first frames that fit, say so, and
// draw their chart, rather than being killed or thrashing. It needs a group
// with the memory controller that root may make: the test machine has one
// (scripts/vm; the device stage runs this there). Exits 77 (skipped) where
// there is none.

#include <sys/mount.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "tests/support/ErrorFacts.h"
#include "tune/FrameBudget.h"

using namespace zentrik;

namespace {

constexpr int kSafetyMs = 240000;  // a guard against a hang, never a measure
constexpr qint64 kGroupLimit = 320ll << 20;
// Read whole, they alone would take more than the limit.
constexpr int kRecordedFrames = int(kGroupLimit / tune::kBytesPerFrame) + 1000;

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

QByteArray ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The hierarchy's root where this process may make a group with the memory
// controller (it sits in the root group, as in the test machine); empty,
// with `why` said, where it cannot.
QString DelegatingRoot(QString& why)
{
    const QString root = "/sys/fs/cgroup";
    if (::geteuid() != 0) {
        why = "not root";
        return {};
    }
    if (!QFile::exists(root + "/cgroup.controllers") && qEnvironmentVariableIsSet("ZENTRIK_VM")) {
        // The test machine's init mounts no control groups.
        ::mount("cgroup2", root.toLocal8Bit().constData(), "cgroup2", 0, nullptr);
    }
    if (!ReadText(root + "/cgroup.controllers").split(' ').contains("memory")) {
        why = "no cgroup v2 hierarchy with the memory controller at " + root;
        return {};
    }
    if (!ReadText("/proc/self/cgroup").split('\n').contains("0::/")) {
        why = "this process is not in the root control group, so it cannot delegate memory";
        return {};
    }
    if (!ReadText(root + "/cgroup.subtree_control").split(' ').contains("memory") &&
        !WriteText(root + "/cgroup.subtree_control", "+memory")) {
        why = "cannot enable the memory controller in " + root + "/cgroup.subtree_control";
        return {};
    }
    return root;
}

QString gRoot;

}  // namespace

class TuneMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;
    QString folder_;
    QString group_;

private slots:
    void initTestCase()
    {
        // A recording of many frames: a few distinct pictures, each frame
        // file a link to one of them.
        folder_ = scratch_.filePath("run");
        QVERIFY(QDir().mkpath(folder_ + "/pictures"));
        for (int n = 0; n < 8; ++n) {
            QImage picture(160, 120, QImage::Format_RGB888);
            picture.fill(QColor(90, 90, 110));
            for (int y = 30; y < 90; ++y) {
                for (int x = 0; x < 20; ++x) {
                    picture.setPixelColor(20 + 15 * n + x, y, QColor(200, 40, 40));
                }
            }
            QVERIFY(picture.save(folder_ + QString("/pictures/%1.png").arg(n)));
        }
        // Its cycles.jsonl lists every frame, as a recording's does.
        QByteArray lines;
        for (int frame = 1; frame <= kRecordedFrames; ++frame) {
            const QString name = QString("%1.png").arg(frame, 6, 10, QChar('0'));
            const QString from = folder_ + QString("/pictures/%1.png").arg(frame % 8);
            const QString to = folder_ + "/" + name;
            QVERIFY(::link(from.toLocal8Bit().constData(), to.toLocal8Bit().constData()) == 0);
            lines += QString(
                         "{\"cycle\": %1, \"grab\": \"ok\", \"frame\": \"%2\", "
                         "\"read_target\": [200, 40, 40], \"read_tolerance\": 40}\n")
                         .arg(frame)
                         .arg(name)
                         .toUtf8();
        }
        QVERIFY(WriteText(folder_ + "/cycles.jsonl", lines));

        group_ = gRoot + "/zentrik-tune-test";
        QDir().rmdir(group_);
        QVERIFY2(QDir().mkdir(group_), qPrintable(group_));
        QVERIFY(WriteText(group_ + "/memory.max", QByteArray::number(kGroupLimit)));
        QVERIFY(WriteText(group_ + "/memory.swap.max", "0") ||
                !QFile::exists(group_ + "/memory.swap.max"));
    }

    void cleanupTestCase()
    {
        if (!group_.isEmpty()) {
            QDir().rmdir(group_);
        }
    }

    void a_recording_beyond_the_group_limit_opens_the_frames_that_fit()
    {
        const QString chart = scratch_.filePath("chart.png");
        QProcess tuner;
        const QByteArray procs = (group_ + "/cgroup.procs").toLocal8Bit();
        tuner.setChildProcessModifier([procs] {
            // In the child before exec: "0" moves the writer itself.
            if (std::FILE* file = std::fopen(procs.constData(), "w")) {
                std::fputs("0", file);
                std::fclose(file);
            }
        });
        tuner.start(ZENTRIK_TUNE_EXECUTABLE, {folder_, "--chart", chart});
        QVERIFY(tuner.waitForFinished(kSafetyMs));
        const QString errors = QString::fromLocal8Bit(tuner.readAllStandardError());
        QCOMPARE(ReadText(group_ + "/memory.events").contains("oom_kill 0"), true);
        QVERIFY2(tuner.exitStatus() == QProcess::NormalExit && tuner.exitCode() == 0,
                 qPrintable(errors));
        QVERIFY(QImage(chart).size() == QSize(1200, 500));

        const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(testing::Lacking(
                     lines[0], "zentrik-tune",
                     {"memory.max", "zentrik-tune-test", QString("of %1").arg(kRecordedFrames)},
                     "--frames FIRST-LAST"),
                 QString());
        const QRegularExpressionMatch opened =
            QRegularExpression("opened frames 1-(\\d+) ").match(lines[0]);
        QVERIFY2(opened.hasMatch(), qPrintable(lines[0]));
        const qint64 held = opened.captured(1).toLongLong();
        // Some, and no more than the limit holds beside what Qt took.
        QVERIFY2(held > 100 && std::uint64_t(held) * tune::kBytesPerFrame + tune::kMemoryMargin <
                                   std::uint64_t(kGroupLimit),
                 qPrintable(lines[0]));
    }
};

int main(int argc, char** argv)
{
    QString why;
    gRoot = DelegatingRoot(why);
    if (gRoot.isEmpty()) {
        std::fprintf(stderr,
                     "tst_tune_memory needs a control group with a memory limit: skipped (%s; "
                     "the device stage of scripts/test runs it in the test machine)\n",
                     qPrintable(why));
        return 77;
    }
    QCoreApplication app(argc, argv);
    TuneMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tune_memory.moc"
