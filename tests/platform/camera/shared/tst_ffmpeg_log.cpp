// FFmpeg's own log as the camera control routes it, seen from outside a real
// process: quiet but for fatal messages unless OPENCV_FFMPEG_LOGLEVEL asks
// for more, on stderr, each line after the program's name, a line written
// in pieces kept whole; and an error kept for the control's messages even
// when it does not show.

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/camera/shared/FfmpegLog.h"

namespace {

constexpr const char* kLogArgument = "--log-as-ffmpeg-would";

// The child: logs what FFmpeg might, and prints the error kept.
int LogAsFfmpegWould()
{
    zentrik::opencv::RouteFfmpegLog();
    av_log(nullptr, AV_LOG_INFO, "an info line\n");
    av_log(nullptr, AV_LOG_WARNING, "a warning in ");
    av_log(nullptr, AV_LOG_WARNING, "two pieces\n");
    av_log(nullptr, AV_LOG_FATAL, "a fatal one\n");
    av_log(nullptr, AV_LOG_ERROR, "an error, number %d\n", 42);
    std::printf("kept: %s\n", zentrik::opencv::TakeLastFfmpegError().c_str());
    return 0;
}

}  // namespace

class FfmpegLogTest : public QObject {
    Q_OBJECT

private slots:
    void ffmpeg_speaks_on_stderr_after_the_program_name_only_as_asked_data()
    {
        QTest::addColumn<QString>("level");  // OPENCV_FFMPEG_LOGLEVEL; empty: unset
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("unset: fatal only") << QString() << QStringList{"a fatal one"};
        QTest::newRow("16: errors") << "16" << QStringList{"a fatal one", "an error, number 42"};
        QTest::newRow("24: warnings")
            << "24" << QStringList{"a warning in two pieces", "a fatal one", "an error, number 42"};
        QTest::newRow("not a number: fatal only") << "loud" << QStringList{"a fatal one"};
    }
    void ffmpeg_speaks_on_stderr_after_the_program_name_only_as_asked()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, lines);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("OPENCV_FFMPEG_LOGLEVEL");
        environment.remove("OPENCV_FFMPEG_DEBUG");
        if (!level.isEmpty()) {
            environment.insert("OPENCV_FFMPEG_LOGLEVEL", level);
        }
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {kLogArgument});
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitCode(), 0);

        QStringList expected;
        for (const QString& line : lines) {
            expected << "tst_ffmpeg_log: " + line;
        }
        QCOMPARE(QString::fromUtf8(child.readAllStandardError()).split('\n', Qt::SkipEmptyParts),
                 expected);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
                 QString("kept: an error, number 42\n"));
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kLogArgument) == 0) {
        return LogAsFfmpegWould();
    }
    QCoreApplication app(argc, argv);
    FfmpegLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ffmpeg_log.moc"
