// zentrik-track on a libcamera camera: vimc in the test machine, a
// media-controller camera with the pipeline a camera module on a board has
// (sensor, debayer, scaler), read through libcamera as a Raspberry Pi's
// camera module is. It must be listed with its viewfinder, steer towards
// vimc's red colour bar from the first camera and by its id, and survive the
// driver's unbind and bind, sending no turn while there is no picture. The
// picture expected comes from libcamera's own tool, cam. Exits 77 (skipped)
// outside the test machine.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "tests/device/ProgramRun.h"
#include "tests/device/Vivid.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/support/TestController.h"

using namespace zentrik;
using namespace zentrik::devicetest;
using zentrik::e2e::TrackProcess;
using zentrik::testing::TestController;

namespace {

constexpr int kSafetyMs = 60000;
constexpr int kTolerance = 60;
const QString kVimcDevice = "vimc.0";

// The viewfinder a run takes, as --list-cameras says it.
struct Stream {
    QString id;
    int width = 0;
    int height = 0;
    QString format;
};

std::optional<Stream> ListedStream(const QString& listing)
{
    static const QRegularExpression camera(
        "^libcamera:(\\S[^\\n]*): 'Sensor B'\\n(  [^\\n]*\\n)*?  <- a run takes (\\d+)x(\\d+) "
        "(\\w+)",
        QRegularExpression::MultilineOption);
    const auto match = camera.match(listing);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Stream{match.captured(1), match.captured(3).toInt(), match.captured(4).toInt(),
                  match.captured(5)};
}

// One frame of `stream` as cam, libcamera's own tool, captures it, in BGR.
std::optional<Frame> CamFrame(const Stream& stream, QString* failure)
{
    QTemporaryDir dir;
    // A few frames, the last kept: the sensor's first may be dark.
    const ProgramRun cam =
        RunProgram("cam", {"-c1", "--capture=3",
                           QString("--stream=role=viewfinder,width=%1,height=%2,pixelformat=%3")
                               .arg(stream.width)
                               .arg(stream.height)
                               .arg(stream.format),
                           "--file=" + dir.filePath("frame-#.bin")});
    const QStringList files = QDir(dir.path()).entryList({"frame-*.bin"}, QDir::Files, QDir::Name);
    if (cam.exitCode != 0 || files.isEmpty()) {
        *failure = "cam captured nothing: " + cam.transcript();
        return std::nullopt;
    }
    QFile file(dir.filePath(files.back()));
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = "cannot read " + file.fileName();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const int stride = int(bytes.size() / stream.height);
    // libcamera's RGB888 is B, G, R in memory; BGR888 R, G, B.
    const bool bgrInMemory = stream.format == "RGB888";
    if (stride < stream.width * 3 || (!bgrInMemory && stream.format != "BGR888")) {
        *failure = QString("cam gave %1 bytes for %2x%3 %4")
                       .arg(bytes.size())
                       .arg(stream.width)
                       .arg(stream.height)
                       .arg(stream.format);
        return std::nullopt;
    }
    Frame frame{stream.width, stream.height, {}};
    for (int y = 0; y < stream.height; ++y) {
        for (int x = 0; x < stream.width; ++x) {
            const auto* pixel = reinterpret_cast<const std::uint8_t*>(bytes.constData()) +
                                std::size_t(y) * stride + std::size_t(x) * 3;
            frame.bgr.push_back(bgrInMemory ? pixel[0] : pixel[2]);
            frame.bgr.push_back(pixel[1]);
            frame.bgr.push_back(bgrInMemory ? pixel[2] : pixel[0]);
        }
    }
    return frame;
}

// The widest run of red along the bottom row.
std::optional<Bar> RedBar(const Frame& frame)
{
    std::optional<Bar> red;
    for (const Bar& bar : BottomRowBars(frame)) {
        const bool isRed = bar.colour.r > 120 && bar.colour.g < 60 && bar.colour.b < 60;
        if (isRed && (!red || bar.end - bar.start > red->end - red->start)) {
            red = bar;
        }
    }
    return red;
}

// `frame` stretched to the 320 columns ExpectedDirection() reads, nearest
// column.
Frame At320(const Frame& frame)
{
    Frame wide{320, 1, {}};
    for (int x = 0; x < wide.width; ++x) {
        const zentrik::testing::Bgr pixel =
            frame.at(x * frame.width / wide.width, frame.height - 1);
        wide.bgr.insert(wide.bgr.end(), {pixel.b, pixel.g, pixel.r});
    }
    return wide;
}

bool WriteSysfs(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList Target(const zentrik::testing::Bgr& colour)
{
    return {"--target", QString("%1,%2,%3").arg(colour.r).arg(colour.g).arg(colour.b),
            "--tolerance", QString::number(kTolerance)};
}

}  // namespace

class LibcameraDeviceTest : public QObject {
    Q_OBJECT

    Stream stream_;
    zentrik::testing::Bgr red_{};
    Direction expected_ = kNothingFound;

private slots:
    void initTestCase()
    {
        const QString failure = LoadVimc();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { UnloadVimc(); }

    // Its id as --camera takes it, its model, its viewfinder's formats and
    // sizes, and the stream a run takes: one that covers 160x120, where
    // vimc makes a 160x120 request 156x120.
    void is_listed_with_the_viewfinder_a_run_takes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("zentrik-track") << ZENTRIK_TRACK_EXECUTABLE;
        QTest::newRow("zentrik") << ZENTRIK_WINDOW_EXECUTABLE;
    }

    void is_listed_with_the_viewfinder_a_run_takes()
    {
        QFETCH(QString, program);
        const ProgramRun listed = RunProgram(program, {"--list-cameras"});
        const QString transcript = listed.transcript();
        QVERIFY2(listed.exitCode == 0, qPrintable(transcript));
        const std::optional<Stream> stream = ListedStream(listed.output);
        QVERIFY2(stream, qPrintable(transcript));
        QVERIFY2(stream->id.startsWith("platform/vimc.0"), qPrintable(transcript));
        QVERIFY2(stream->width >= 160 && stream->height >= 120, qPrintable(transcript));
        QVERIFY2(listed.output.contains(
                     QRegularExpression("  viewfinder (RGB888|BGR888): \\d+x\\d+ to 4096x2160, ")),
                 qPrintable(transcript));
        // Its video nodes are media-controller ones: no V4L2 camera listed.
        QVERIFY2(!listed.output.contains(
                     QRegularExpression("^/dev/video", QRegularExpression::MultilineOption)),
                 qPrintable(transcript));
        stream_ = *stream;
    }

    void steers_towards_the_red_bar_data()
    {
        QTest::addColumn<bool>("byId");
        QTest::newRow("libcamera's first camera") << false;
        QTest::newRow("by its id") << true;
    }

    void steers_towards_the_red_bar()
    {
        QFETCH(bool, byId);
        QVERIFY2(!stream_.id.isEmpty(), "the listing found no stream");
        if (expected_ == kNothingFound) {
            QString failure;
            const std::optional<Frame> frame = CamFrame(stream_, &failure);
            QVERIFY2(frame, qPrintable(failure));
            const std::optional<Bar> red = RedBar(*frame);
            QVERIFY2(red, "cam's frame has no red bar along its bottom row");
            red_ = red->colour;
            expected_ = ExpectedDirection(At320(*frame), {red_.r, red_.g, red_.b, kTolerance});
            QVERIFY(expected_ > 0);  // right of centre: the check below means something
        }

        const QString source = byId ? "libcamera:" + stream_.id : "libcamera";
        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track(QStringList{"--camera", source, "--controller",
                                       QString("127.0.0.1:%1").arg(controller.port()), "--cycles",
                                       "3"} +
                           Target(red_));
        QVERIFY2(track.waitForEnd(), qPrintable(track.transcript()));
        QCOMPARE(track.exitCode(), 0);
        // Its stream said once, as it opened.
        QCOMPARE(
            track.errorLines()
                .filter(
                    QString("%1x%2 %3").arg(stream_.width).arg(stream_.height).arg(stream_.format))
                .size(),
            1);
        QCOMPARE(track.cycles().size(), 3);
        for (const QJsonObject& cycle : track.cycles()) {
            QVERIFY2(cycle["grab"].toString() == "ok", qPrintable(track.transcript()));
            QCOMPARE(cycle["direction"].toInt(), expected_);
        }
        QCOMPARE(controller.commands(), 3);
    }

    void tracking_survives_an_unbind_and_bind_with_no_turn_meanwhile()
    {
        QVERIFY2(expected_ != kNothingFound, "no red bar to steer towards");
        TestController controller;
        controller.setAutoReply("OK");
        TrackProcess track(QStringList{"--camera", "libcamera", "--controller",
                                       QString("127.0.0.1:%1").arg(controller.port()), "--interval",
                                       "200"} +
                           Target(red_));
        QVERIFY2(track.waitForCycles(2), qPrintable(track.transcript()));

        const QString driver = "/sys/bus/platform/drivers/vimc/";
        QVERIFY(WriteSysfs(driver + "unbind", kVimcDevice.toLatin1()));
        const auto noPicture = [&] {
            const QList<QJsonObject> cycles = track.cycles();
            return !cycles.isEmpty() && cycles.back()["grab"].toString() != "ok";
        };
        QVERIFY2(QTest::qWaitFor(noPicture, kSafetyMs), qPrintable(track.transcript()));
        const qsizetype lostAt = track.cycles().size();
        QVERIFY2(track.waitForCycles(int(lostAt) + 2), qPrintable(track.transcript()));
        QVERIFY(WriteSysfs(driver + "bind", kVimcDevice.toLatin1()));

        const auto pictureAgain = [&] {
            const QList<QJsonObject> cycles = track.cycles();
            return cycles.size() > lostAt && cycles.back()["grab"].toString() == "ok";
        };
        QVERIFY2(QTest::qWaitFor(pictureAgain, kSafetyMs), qPrintable(track.transcript()));
        track.sendSignal(SIGINT);
        QVERIFY(track.waitForEnd());

        int pictures = 0;
        for (const QJsonObject& cycle : track.cycles()) {
            const bool picture = cycle["grab"].toString() == "ok";
            pictures += picture ? 1 : 0;
            QVERIFY2(picture ? cycle["direction"].toInt() == expected_ : cycle["command"].isNull(),
                     qPrintable(track.transcript()));
        }
        QCOMPARE(controller.commands(), pictures);
        // The loss said once for the whole outage.
        QVERIFY2(track.errorLines().filter("lost ").size() == 1, qPrintable(track.transcript()));
    }
};

int main(int argc, char** argv)
{
    if (!InTestMachine("tst_libcamera_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    LibcameraDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_libcamera_device.moc"
