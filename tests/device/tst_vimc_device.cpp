// libcamera's own tool, cam, on vimc in the test machine: what a libcamera
// source needs from the machine before Zentrik reads a frame. The camera is
// listed and gives whole frames, with no media-ctl steps first (libcamera's
// vimc pipeline handler links the pipeline itself), both in its default
// stream and in the small viewfinder stream tracking asks for. Exits 77
// (skipped) outside the test machine.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <set>

#include "tests/device/ProgramRun.h"
#include "tests/device/Vivid.h"

using namespace zentrik::devicetest;

namespace {

constexpr int kFrames = 5;

ProgramRun Cam(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LIBCAMERA_LOG_NO_COLOR", "1");  // a failure's log read as text
    return RunProgram("cam", arguments, environment);
}

}  // namespace

class VimcDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failure = LoadVimc();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { UnloadVimc(); }

    void cam_lists_the_sensor_libcamera_drives()
    {
        const ProgramRun listed = Cam({"-l"});
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.transcript()));
        QVERIFY2(listed.output.contains(QRegularExpression("^1: 'Sensor B' \\(platform/vimc\\.0 ",
                                                           QRegularExpression::MultilineOption)),
                 qPrintable(listed.transcript()));
    }

    void cam_captures_whole_frames_that_carry_a_picture_data()
    {
        QTest::addColumn<QStringList>("stream");
        QTest::newRow("the default stream") << QStringList{};
        QTest::newRow("a 160x120 RGB888 viewfinder")
            << QStringList{"--stream", "role=viewfinder,width=160,height=120,pixelformat=RGB888"};
    }

    void cam_captures_whole_frames_that_carry_a_picture()
    {
        QFETCH(QStringList, stream);
        QTemporaryDir frames;
        QVERIFY(frames.isValid());
        const ProgramRun captured = Cam(QStringList{"-c1", "--capture=" + QString::number(kFrames),
                                                    "--file=" + frames.filePath("frame-#.bin")} +
                                        stream);
        QVERIFY2(captured.exitCode == 0, qPrintable(captured.transcript()));

        // "19.134985 (3.73 fps) cam0-stream0 seq: 000001 bytesused: 6220800"
        static const QRegularExpression completed("seq: (\\d+) bytesused: (\\d+)");
        QList<qint64> sizes;
        int previous = -1;
        for (auto match = completed.globalMatch(captured.output); match.hasNext();) {
            const auto line = match.next();
            const int sequence = line.captured(1).toInt();
            QVERIFY2(sequence > previous, qPrintable(captured.transcript()));
            previous = sequence;
            sizes << line.captured(2).toLongLong();
        }
        QVERIFY2(sizes.size() == kFrames, qPrintable(captured.transcript()));

        const QStringList files =
            QDir(frames.path()).entryList({"frame-*.bin"}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), kFrames);
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile file(frames.filePath(files[i]));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(sizes[i] > 0 && bytes.size() == sizes[i], qPrintable(files[i]));
            // vimc's sensor draws colour bars: a buffer of one value never
            // came through the pipeline.
            const std::set<char> values(bytes.begin(), bytes.end());
            QVERIFY2(values.size() > 1, qPrintable(files[i] + " holds one byte value throughout"));
        }
    }
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_vimc_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    VimcDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vimc_device.moc"
