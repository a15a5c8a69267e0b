#pragma once

// The kernel's virtual camera driver, vivid, in the test machine
// (scripts/vm): loaded with the parameters a test needs, then read and set
// through v4l2-ctl, as a user's own tools see the camera. Expected values
// come from here, never from the code under test.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "tests/platform/camera/TestPictures.h"
#include "tracking/VoteGrid.h"
#include "tracking/modImageProcess.h"

namespace zentrik::devicetest {

// One webcam at /dev/video0 and nothing else.
inline const QString kWebcam = "n_devs=1 node_types=0x1 num_inputs=1 input_types=0x0";
// A capture card: one HDMI input, whose sizes are a range (16x16 to
// 16384x8640) and whose source's timing is 1280x720 at 60 fps.
inline const QString kCaptureCard = "n_devs=1 node_types=0x1 num_inputs=1 input_types=0x3";
// vivid's own defaults: a capture node among output, metadata, VBI, radio,
// SDR and touch nodes.
inline const QString kDefaults = "";
// A device with every default node but video capture, then a webcam: the
// first /dev/video* nodes cannot capture.
inline const QString kWebcamAfterOtherNodes =
    "n_devs=2 node_types=0xe1d3c,0x1 num_inputs=1,1 input_types=0x0,0x0";

// The test programs' main(): outside the test machine, says how to get there
// and returns false (the caller exits 77, skipped).
bool InTestMachine(const char* program);

// Loads vivid afresh (nothing may hold a node open); empty on success,
// otherwise why not.
QString LoadVivid(const QString& parameters);

// v4l2-ctl with these arguments; its stdout, or nothing with `failure` set.
std::optional<QString> V4l2Ctl(const QStringList& arguments, QString* failure = nullptr);

// A control's value as v4l2-ctl reads it from /dev/video0.
std::optional<int> Control(const QString& name);
// Sets a control (a button with 1) through v4l2-ctl.
bool SetControl(const QString& name, int value);

// The format and rate /dev/video0 is in, as v4l2-ctl says: "320x180 BGR3 60/1".
QString CurrentMode();

// The /dev/videoN whose driver name ends in `suffix` ("vid-cap").
QString NodeEnding(const QString& suffix);

// One frame as vivid delivers it to any reader, taken by v4l2-ctl in BGR24.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;  // rows top to bottom, no padding

    zentrik::testing::Bgr at(int x, int y) const;
};
std::optional<Frame> CaptureFrame(int width, int height, QString* failure);

// A run of one colour along the frame's bottom row: x from `start` to
// before `end`.
struct Bar {
    int start = 0;
    int end = 0;
    zentrik::testing::Bgr colour;
};
std::vector<Bar> BottomRowBars(const Frame& frame);

// The direction a cycle must take on `frame` (320 pixels wide) for `target`:
// the picture the camera control hands out from it, each of its 160 columns
// the mean of the two frame columns it covers (vivid's bars run top to
// bottom, with the text over the picture turned off), scanned by the plain
// reading of the scan's rules (tests/support/ScanReference).
Direction ExpectedDirection(const Frame& frame, const modImageProcess::ScanTarget& target);

}  // namespace zentrik::devicetest

namespace zentrik::devicetest {

// Loads v4l2loopback (built for the test machine's kernel by scripts/vm)
// afresh with these parameters, vivid unloaded; empty on success, otherwise
// why not. A device that ffmpeg (-f v4l2) writes into is a webcam to a reader.
QString LoadLoopback(const QString& parameters);
// Unloads it, so that later tests see vivid's nodes alone.
void UnloadLoopback();

}  // namespace zentrik::devicetest

namespace zentrik::devicetest {

// Loads vimc (built for the test machine's kernel by scripts/vm) afresh and
// waits until udev has taken in its nodes, as libcamera finds cameras
// through udev; empty on success, otherwise why not.
QString LoadVimc();
// Unloads it, so that later tests see no media-controller nodes.
void UnloadVimc();

}  // namespace zentrik::devicetest
