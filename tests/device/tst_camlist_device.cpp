// Finding and choosing cameras on a real V4L2 driver, vivid in the test
// machine: --list-cameras as both programs print it, a camera opened by its
// card name on one of its inputs, and a camera that comes back under
// another node after an unbind and bind. Exits 77 (skipped) outside the
// test machine.

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <mutex>

#include "camera/modLogitech.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tests/device/ProgramRun.h"
#include "tests/device/Vivid.h"
#include "tests/e2e/TrackProcess.h"
#include "tests/platform/camera/TestPictures.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::devicetest;
using zentrik::e2e::TrackProcess;
using zentrik::testing::Grab;

namespace {

// Upper bound in milliseconds on the waits below, so that a driver or program that hangs fails the
// test instead of stalling it.
constexpr int kSafetyMs = 60000;

// A webcam with two inputs.
const QString kTwoInputs = "n_devs=1 node_types=0x1 num_inputs=2 input_types=0x0";
// Two webcams: two devices with the same card name.
const QString kTwoWebcams = "n_devs=2 node_types=0x1,0x1 num_inputs=1,1 input_types=0x0,0x0";

ProgramRun ListCameras(const QString& program)
{
    return RunProgram(program, {"--list-cameras"});
}

// The capture nodes v4l2-ctl finds, each with the bus it names.
QStringList CaptureNodes()
{
    QStringList nodes;
    // Counts upwards rather than listing the directory, so video2 comes before video10. The
    // listing test compares this list with the program's in order.
    for (int n = 0; n < 64; ++n) {
        const QString node = "/dev/video" + QString::number(n);
        if (!QFile::exists(node)) {
            // Node numbers can have gaps, so a missing node is passed over and does not end the
            // search.
            continue;
        }
        const auto info = V4l2Ctl({"-d", node, "--info"});
        // Matches from "Device Caps", which describes this node alone, since the "Capabilities"
        // printed before it cover the whole device. "Video Capture" must fill its line, so
        // metadata, VBI and multiplanar capture do not count.
        if (info && info->contains(QRegularExpression("Device Caps[^\\n]*\\n(\\s+0x[^\\n]*\\n)*"
                                                      "\\s+Video Capture\\n"))) {
            nodes << node;
        }
    }
    return nodes;
}

// Notices come from the capture thread too (a camera found again).
struct Notices {
    // Guards lines, which the capture thread appends to while the test thread reads.
    std::mutex mutex;
    QStringList lines;

    // The returned callback holds a pointer to this object, so a Notices must outlive the camera
    // it is given to: declare it before the camera.
    OpenCvCameraControl::Notice sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines << QString::fromStdString(line);
        };
    }
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the caller can filter it while further notices
        // arrive.
        return lines;
    }
};

bool WriteSysfs(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Leaving the function closes the file and so flushes the text: the driver has been asked to
    // bind or unbind before the caller's next step.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

}  // namespace

// The tests share one machine-wide driver, and loaded_ is their only record of its state. A test
// that needs cameras calls load() first; one that unloads or rebinds vivid resets loaded_, so that
// the next load() does not trust a stale record.
class CameraListDeviceTest : public QObject {
    Q_OBJECT

    std::optional<QString> loaded_;  // vivid's parameters now; none when not as loaded

    // Loading vivid takes a while in the machine: rows alike share a load.
    bool load(const QString& parameters)
    {
        // An empty optional equals no string, so after a reset or a failed load this never matches
        // and vivid is loaded afresh.
        if (loaded_ == parameters) {
            return true;
        }
        const QString failure = LoadVivid(parameters);
        // A failed load leaves the state unknown, so nothing is recorded and the next row tries
        // again.
        loaded_ = failure.isEmpty() ? std::optional(parameters) : std::nullopt;
        if (!failure.isEmpty()) {
            qWarning("%s", qPrintable(failure));
        }
        return failure.isEmpty();
    }

private slots:
    void both_programs_list_each_capture_camera_and_nothing_else_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("program");
        // Output, metadata, VBI, radio, SDR and touch nodes beside the
        // capture node.
        QTest::newRow("vivid's defaults, zentrik-track") << kDefaults << ZENTRIK_TRACK_EXECUTABLE;
        // Same parameters as the row before, so both programs are checked on a single load.
        QTest::newRow("vivid's defaults, zentrik") << kDefaults << ZENTRIK_WINDOW_EXECUTABLE;
        QTest::newRow("two webcams") << kTwoWebcams << ZENTRIK_TRACK_EXECUTABLE;
        QTest::newRow("two inputs") << kTwoInputs << ZENTRIK_TRACK_EXECUTABLE;
    }

    void both_programs_list_each_capture_camera_and_nothing_else()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, program);
        QVERIFY(load(parameters));
        // The expected nodes come from v4l2-ctl, independently of the program under test.
        const QStringList capture = CaptureNodes();
        QVERIFY(!capture.isEmpty());

        const ProgramRun listed = ListCameras(program);
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.transcript()));
        const QStringList headings =
            listed.transcript().split('\n').filter(QRegularExpression("^/dev/video[0-9]+: "));
        QStringList listedNodes;
        for (const QString& heading : headings) {
            // Keeps what stands before the first colon: "/dev/video0: 'vivid'" gives
            // "/dev/video0".
            listedNodes << heading.section(':', 0, 0);
            QVERIFY2(heading.contains("'vivid'") && heading.contains("driver vivid") &&
                         heading.contains("bus platform:vivid-"),
                     qPrintable(heading));
        }
        // Compares whole lists, so an extra node, a missing one or a different order fails.
        QCOMPARE(listedNodes, capture);
        // One chosen mode for each camera, the one a run opens in.
        QCOMPARE(listed.transcript().count("<- best, at 60 fps"), capture.size());
        QVERIFY2(listed.transcript().contains("320x180 BGR24 at "),
                 qPrintable(listed.transcript()));
        if (parameters == kTwoInputs) {
            QVERIFY2(listed.transcript().contains("inputs: 0 'Webcam 0' (current), 1 'Webcam 1'"),
                     qPrintable(listed.transcript()));
        }
    }

    void without_a_camera_the_list_says_so_and_fails()
    {
        QProcess unload;
        unload.start("modprobe", {"-r", "vivid"});
        // Reset before the result is checked: even if the unload fails, the next test loads vivid
        // again.
        loaded_.reset();
        QVERIFY(unload.waitForFinished(kSafetyMs) && unload.exitCode() == 0);
        const ProgramRun listed = ListCameras(ZENTRIK_TRACK_EXECUTABLE);
        QCOMPARE(listed.exitCode, 1);
        QVERIFY2(listed.transcript().contains("no capture camera found"),
                 qPrintable(listed.transcript()));
    }

    void a_card_name_and_input_open_that_input_and_the_mode_line_names_it_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("input");
        QTest::newRow("card name, input 1") << "vivid@1" << 1;
        QTest::newRow("start of the card name, input 0") << "viv@0" << 0;
        QTest::newRow("node, input 1") << "/dev/video0@1" << 1;
    }

    void a_card_name_and_input_open_that_input_and_the_mode_line_names_it()
    {
        QFETCH(QString, source);
        QFETCH(int, input);
        QVERIFY(load(kTwoInputs));
        // The other input current before: the choice must move it.
        QVERIFY(V4l2Ctl({"-d", "/dev/video0", "--set-input", QString::number(1 - input)}));

        // Declared before the camera, so it is destroyed after it and the sink's pointer stays
        // valid.
        Notices notices;
        OpenCvCameraControl camera(CameraSource::parse(source.toStdString()));
        camera.setNotice(notices.sink());
        QVERIFY2(modLogitech::StartCamera(camera), camera.openFailure().c_str());
        std::string why;
        QCOMPARE(int(Grab(camera, &why).size()), modImageProcess::kFrameBytes);
        // arg() fills both %1 markers: input 1 gives "input 1 (Webcam 1)".
        const QString named =
            QString("camera /dev/video0, input %1 (Webcam %1): 320x180 BGR24").arg(input);
        QVERIFY2(!notices.taken().filter(named).isEmpty(), qPrintable(notices.taken().join('\n')));
        // Asks the driver itself, so a mode line that merely claims the input would not pass.
        const auto current = V4l2Ctl({"-d", "/dev/video0", "--get-input"});
        QVERIFY(current && current->contains(QString("Video input : %1").arg(input)));
    }

    void a_source_that_names_no_single_camera_says_which_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("facts");
        QTest::newRow("no such card")
            << kTwoInputs << "Logitech" << QStringList{"'Logitech'", "--list-cameras"};
        // The inputs are 0 and 1, so 2 is the first number past the end.
        QTest::newRow("no such input")
            << kTwoInputs << "vivid@2" << QStringList{"/dev/video0", "no input 2", "0 to 1"};
        QTest::newRow("two cards alike")
            << kTwoWebcams << "vivid" << QStringList{"/dev/video0", "/dev/video1", "node"};
    }

    void a_source_that_names_no_single_camera_says_which()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, source);
        QFETCH(QStringList, facts);
        QVERIFY(load(parameters));
        OpenCvCameraControl camera(CameraSource::parse(source.toStdString()));
        camera.setNotice({});
        // open() gives 0 when it fails; the reason is then read from openFailure().
        QCOMPARE(camera.open(), 0);
        const QString said = QString::fromStdString(camera.openFailure());
        for (const QString& fact : facts) {
            QVERIFY2(said.contains(fact), qPrintable(said));
        }
    }

    // The old node held open keeps its number taken, so vivid comes back
    // under another one.
    void a_camera_bound_again_under_another_node_is_tracked_again_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("by its node") << "/dev/video0";
        QTest::newRow("the first camera") << "";
    }

    void a_camera_bound_again_under_another_node_is_tracked_again()
    {
        QFETCH(QString, source);
        loaded_.reset();  // bound again, its nodes are numbered anew
        QVERIFY(load(kWebcam));
        QStringList arguments{"--no-controller", "--interval", "200"};
        // With an empty source no --camera is passed, so the program picks the camera itself.
        if (!source.isEmpty()) {
            arguments << "--camera" << source;
        }
        TrackProcess track(arguments);
        QVERIFY2(track.waitForCycles(2), qPrintable(track.transcript()));

        const int held = ::open("/dev/video0", O_RDWR);
        QVERIFY(held >= 0);
        QVERIFY(WriteSysfs("/sys/bus/platform/drivers/vivid/unbind", "vivid.0"));
        // Cycles counted up to here may still have had a picture; the search for the loss starts
        // from this index.
        const qsizetype lostAt = track.cycles().size();
        QVERIFY2(track.waitForCycles(int(lostAt) + 2), qPrintable(track.transcript()));
        QVERIFY(WriteSysfs("/sys/bus/platform/drivers/vivid/bind", "vivid.0"));
        // Shows that the held descriptor kept number 0 taken. Had vivid come back as video0, the
        // test would not exercise a changed node.
        QVERIFY(QFile::exists("/dev/video1"));

        // True only once a failed grab has been seen since lostAt and the latest grab is "ok".
        // With lostAt 3, the grabs ok, ok, ok, fail give false, and a further ok gives true.
        // Without the search for a failure, a cycle from before the loss was noticed could pass
        // for recovery.
        const auto pictureAgain = [&] {
            const QList<QJsonObject> cycles = track.cycles();
            for (qsizetype i = lostAt; i < cycles.size(); ++i) {
                if (cycles[i]["grab"].toString() != "ok") {
                    return cycles.back()["grab"].toString() == "ok";
                }
            }
            return false;
        };
        QVERIFY2(QTest::qWaitFor(pictureAgain, kSafetyMs), qPrintable(track.transcript()));
        ::close(held);
        // The run was given no cycle limit, so it has to be told to stop.
        track.sendSignal(SIGINT);
        QVERIFY(track.waitForEnd());

        bool lost = false;
        for (const QJsonObject& cycle : track.cycles()) {
            const bool picture = cycle["grab"].toString() == "ok";
            lost = lost || !picture;
            // A cycle without a picture must carry no command: nothing may be decided from an old
            // frame.
            QVERIFY2(picture || cycle["command"].isNull(), qPrintable(track.transcript()));
        }
        // Without a failed grab the check in the loop would have passed without testing anything.
        QVERIFY(lost);
        // Exactly one notice, however many cycles passed before the camera was found.
        QCOMPARE(track.errorLines().filter("found camera /dev/video1").size(), 1);
    }
};

int main(int argc, char** argv)
{
    // Comes before anything that loads or unloads a kernel module, so that running this elsewhere
    // leaves the host's drivers alone.
    if (!InTestMachine("tst_camlist_device")) {
        return 77;
    }
    QCoreApplication app(argc, argv);
    CameraListDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camlist_device.moc"
