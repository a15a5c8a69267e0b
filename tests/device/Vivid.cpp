/*
 * Drives the test machine's virtual cameras by running command-line tools and reading what they
 * print. Each command goes through Run(), which turns a bad exit, a crash or a timeout into an
 * empty optional and a message. The loaders unload a kernel module before loading it, and return
 * an empty string on success. The other functions work on the loaded device: they read and set its
 * state, or capture a frame from which the expected colours and direction are worked out apart
 * from the camera control.
 */
#include "tests/device/Vivid.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "tests/support/BmpFrame.h"
#include "tests/support/ScanReference.h"
#include "tracking/PictureSurface.h"

namespace zentrik::devicetest {
namespace {

constexpr int kProcessSafetyMs = 60000;

// An empty optional means failure, while a command that succeeds silently gives an empty string;
// callers must test the optional and not the text. `failure` may be null when the reason does not
// matter.
std::optional<QString> Run(const QString& program, const QStringList& arguments, QString* failure)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kProcessSafetyMs);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (failure) {
            *failure = program + " " + arguments.join(' ') + " failed: " +
                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed() +
                       (finished ? "" : " (no end in time)");
        }
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace

bool InTestMachine(const char* program)
{
    // Both are required: the variable marks the test machine, and loading kernel modules takes
    // root.
    if (qEnvironmentVariableIsSet("ZENTRIK_VM") && ::geteuid() == 0) {
        return true;
    }
    std::fprintf(stderr,
                 "%s needs the test machine's virtual cameras: skipped (run scripts/vm ctest "
                 "--test-dir build -L device, or the device stage of scripts/test)\n",
                 program);
    return false;
}

QString LoadVivid(const QString& parameters)
{
    QString failure;
    // A module reads its parameters as it loads, and modprobe leaves a loaded one as it is, so
    // without the removal the new parameters would have no effect.
    if (!Run("modprobe", {"-r", "vivid"}, &failure)) {
        return failure;
    }
    QStringList arguments{"vivid"};
    // Skipping empty parts matters for kDefaults, which must add no argument at all.
    arguments << parameters.split(' ', Qt::SkipEmptyParts);
    return Run("modprobe", arguments, &failure) ? QString() : failure;
}

std::optional<QString> V4l2Ctl(const QStringList& arguments, QString* failure)
{
    return Run("v4l2-ctl", arguments, failure);
}

std::optional<int> Control(const QString& name)
{
    const auto out = V4l2Ctl({"-d", "/dev/video0", "--get-ctrl", name});
    if (!out) {
        return std::nullopt;
    }
    // "gain: 200"
    bool ok = false;
    // Takes what follows the first colon, so "gain: 200" gives 200. Text that is not a whole
    // number clears `ok` and gives no value.
    const int value = out->section(':', 1).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool SetControl(const QString& name, int value)
{
    return V4l2Ctl({"-d", "/dev/video0", "--set-ctrl", QString("%1=%2").arg(name).arg(value)})
        .has_value();
}

QString CurrentMode()
{
    const auto format = V4l2Ctl({"-d", "/dev/video0", "--get-fmt-video", "--get-parm"});
    if (!format) {
        return "(v4l2-ctl cannot read the format)";
    }
    const auto size = QRegularExpression(R"(Width/Height\s*:\s*(\d+)/(\d+))").match(*format);
    const auto pixels = QRegularExpression(R"(Pixel Format\s*:\s*'([^']*)')").match(*format);
    // Keeps the fraction in the brackets and not the decimal before it, so that rates compare
    // exactly as text: "60.000 (60/1)" gives "60/1". A pattern that does not match leaves its
    // place in the result empty.
    const auto rate = QRegularExpression(R"(Frames per second:.*\((\d+/\d+)\))").match(*format);
    return QString("%1x%2 %3 %4")
        .arg(size.captured(1), size.captured(2), pixels.captured(1), rate.captured(1));
}

QString NodeEnding(const QString& suffix)
{
    const QDir nodes("/sys/class/video4linux");
    // The order is by text, so video10 comes before video2; the first node whose name fits is
    // returned.
    for (const QString& node : nodes.entryList({"video*"}, QDir::Dirs, QDir::Name)) {
        QFile name(nodes.filePath(node + "/name"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed().endsWith(suffix.toUtf8())) {
            return "/dev/" + node;
        }
    }
    return {};
}

zentrik::testing::Bgr Frame::at(int x, int y) const
{
    // Three bytes a pixel with rows end to end: in a frame 320 wide, x 2 and y 1 start at (320 +
    // 2) * 3 = 966. The point must lie inside the frame, as nothing checks it here.
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {bgr[i], bgr[i + 1], bgr[i + 2]};
}

std::optional<Frame> CaptureFrame(int width, int height, QString* failure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frame.bgr");
    // The second of three frames: the first may be partly drawn.
    if (!V4l2Ctl(
            {"-d", "/dev/video0",
             QString("--set-fmt-video=width=%1,height=%2,pixelformat=BGR3").arg(width).arg(height),
             "--stream-mmap", "--stream-count=3", "--stream-skip=1", "--stream-to=" + file},
            failure)) {
        return std::nullopt;
    }
    QFile raw(file);
    // A 320x180 frame is 172800 bytes. A shorter file is refused, and anything after the first
    // whole frame is left unread.
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 3;
    if (!raw.open(QIODevice::ReadOnly) || std::size_t(raw.size()) < frameBytes) {
        *failure = "v4l2-ctl wrote no whole frame to " + file;
        return std::nullopt;
    }
    const QByteArray bytes = raw.read(qint64(frameBytes));
    return Frame{width, height, {bytes.begin(), bytes.end()}};
}

std::vector<Bar> BottomRowBars(const Frame& frame)
{
    std::vector<Bar> bars;
    const int y = frame.height - 1;
    for (int x = 0; x < frame.width; ++x) {
        // Colours must match exactly to stay in one bar. A row of red, red, blue gives red from 0
        // to 2 and blue from 2 to 3, so the bars touch and the last one ends at the frame's width.
        if (bars.empty() || !(frame.at(x, y) == bars.back().colour)) {
            bars.push_back({x, x + 1, frame.at(x, y)});
        } else {
            bars.back().end = x + 1;
        }
    }
    return bars;
}

Direction ExpectedDirection(const Frame& frame, const modImageProcess::ScanTarget& target)
{
    // Rounds halves up: 10 and 13 give 12. The sum is an int, so 255 and 255 do not overflow and
    // give 255.
    const auto mean = [](std::uint8_t a, std::uint8_t b) { return std::uint8_t((a + b + 1) / 2); };
    const int bottom = frame.height - 1;
    // The row is ignored, so every picture row repeats the frame's bottom one. Picture column 159
    // reads frame columns 318 and 319, hence the need for a frame 320 wide.
    const std::vector<std::uint8_t> picture = zentrik::testing::MakeFrame([&](int x, int) {
        const zentrik::testing::Bgr left = frame.at(2 * x, bottom),
                                    right = frame.at(2 * x + 1, bottom);
        return Rgb{mean(left.r, right.r), mean(left.g, right.g), mean(left.b, right.b)};
    });
    const PictureSurface blank(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {});
    const auto scanned =
        zentrik::testing::ExpectScan(picture, modImageProcess::kFrameBytes, target, blank, blank);
    return zentrik::testing::ExpectDecision(scanned.grid).direction;
}

}  // namespace zentrik::devicetest

namespace zentrik::devicetest {

QString LoadLoopback(const QString& parameters)
{
    QString failure;
    // vivid goes as well, since an earlier test may have left it loaded and its nodes would stand
    // among the loopback ones.
    if (!Run("modprobe", {"-r", "vivid", "v4l2loopback"}, &failure)) {
        return failure;
    }
    QStringList arguments{"v4l2loopback"};
    arguments << parameters.split(' ', Qt::SkipEmptyParts);
    return Run("modprobe", arguments, &failure) ? QString() : failure;
}

void UnloadLoopback()
{
    // The result is dropped: this is clearing up, and a module that will not unload is not
    // reported here.
    Run("modprobe", {"-r", "v4l2loopback"}, nullptr);
}

}  // namespace zentrik::devicetest

namespace zentrik::devicetest {

QString LoadVimc()
{
    QString failure;
    // Without the daemon settle returns at once and libcamera lists nothing.
    if (!Run("udevadm", {"control", "--ping", "--timeout=10"}, &failure)) {
        return "udev is not running in the test machine, and libcamera finds cameras through it: "
               "start systemd-udevd as scripts/vm does (" +
               failure + ")";
    }
    // The steps stop at the first that fails, so `failure` holds that one's message. Settling
    // comes last because it waits for the events that loading the module has just caused.
    if (!Run("modprobe", {"-r", "vimc"}, &failure) || !Run("modprobe", {"vimc"}, &failure) ||
        !Run("udevadm", {"settle", "--timeout=30"}, &failure)) {
        return failure;
    }
    return {};
}

void UnloadVimc()
{
    Run("modprobe", {"-r", "vimc"}, nullptr);
}

}  // namespace zentrik::devicetest
