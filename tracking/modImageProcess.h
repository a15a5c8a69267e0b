#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/BmpImage.h"
#include "tracking/Colour.h"
#include "tracking/CycleWindow.h"
#include "tracking/VoteGrid.h"

namespace zentrik {
class CameraControl;
class PictureSurface;
class SocketControl;
}  // namespace zentrik

// The tracking work: grabbing a frame, scanning it against the target colour,
// choosing and acting on a direction, and the robot link's procedures.
namespace zentrik::modImageProcess {

// The link's fixed TCP port.
inline constexpr std::int32_t kRobotPort = 3900;

inline constexpr char kTurnLeftCommand[] = "*ROBOT*TL1";
inline constexpr char kTurnRightCommand[] = "*ROBOT*TR1";

// The frame: a BMP image (platform/BmpImage.h) of 160 x 120 pixels, so a
// 54-byte header, then 3-byte pixels (blue, green, red), 160 to a row with no
// padding, rows bottom-up: 57,654 bytes. The scan assumes this layout.
inline constexpr int kHeaderBytes = kBmpHeaderBytes;
inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;
inline constexpr std::int32_t kFrameBytes = kHeaderBytes + 3 * kFrameWidth * kFrameHeight;
static_assert(kFrameBytes == BmpFileBytes(kFrameWidth, kFrameHeight), "rows carry no padding");

// What txtDirection shows after a cycle whose grab failed.
inline constexpr char kNoPictureText[] = "No Picture";

// Why a grab failed.
struct GrabFailure {
    std::string cause;
    // The source will never give a picture again: a recording played to its end.
    bool sourceEnded = false;
};

// Takes one picture from the camera: a size query, a buffer of size + 1
// zeroed bytes (replacing what `frameBuffer` held), then the copy into it.
// Returns false when any step failed, leaving what had happened before the
// failure; `failure`, when given, receives the cause (cleared on success).
bool GrabFrame(CameraControl& camera, std::vector<std::uint8_t>& frameBuffer, std::int32_t& size,
               GrabFailure* failure = nullptr);

// The target colour and the tolerance: what the fields RED, GREEN, BLUE and
// BUF hold. The scan takes them as they are, not limited to 0..255.
struct ScanTarget {
    std::int32_t red = 0, green = 0, blue = 0, tolerance = 0;
};

// The scan itself, which needs no window: draws every pixel of the frame into
// `frame`, tests it against `target`, and for each match adds it to the sums
// and the grid and marks it in `matches`. A pixel matches when each channel
// lies within its target +/- the tolerance, bounds included. On return the
// sums hold the mean colour of the matches (whole numbers), or are unchanged
// when nothing matched. Returns the number of matches.
//
// The buffer holds (size - 54) / 3 pixels, rounded, from byte 54 on; buffer
// row r is drawn at y = 120 - r (GridGeometry.h). Never reads past the end of
// `frameBuffer` (whatever `size` says) nor writes outside the grid or the
// surfaces; does not present the surfaces. No allocation, lock or virtual
// call per pixel.
std::int64_t ScanPixels(std::span<const std::uint8_t> frameBuffer, std::int32_t size,
                        const ScanTarget& target, PictureSurface& frame, PictureSurface& matches,
                        VoteGrid& grid, double& redSum, double& greenSum, double& blueSum);

// The target fields as the scan reads them: RED, GREEN, BLUE, then BUF, each
// as a whole number. Throws FieldError when a field is not a number; it
// marks each such field and clears the others' marks.
ScanTarget ReadTargetFields(CycleWindow& window);

// ScanPixels with the target read from the window's fields, once, before
// anything is drawn or counted (ReadTargetFields); presents both surfaces
// afterwards. Throws FieldError, before anything is drawn or counted, when a
// target field is not a number.
std::int64_t ScanFrame(PictureSurface& frame, PictureSurface& matches,
                       std::span<const std::uint8_t> frameBuffer, std::int32_t size, VoteGrid& grid,
                       double& redSum, double& greenSum, double& blueSum, CycleWindow& window);

// Row 0 of a grid that ChooseDirection has totalled: entry i holds column i's
// matches over all rows for i = 1 to 18; entry 0 is never read.
using ColumnTotals = std::array<std::int32_t, VoteGrid::kSize>;

// Adds rows 1 to 18 of each column 1 to 18 into its row 0, which so includes
// its own count; column 0 is neither totalled nor read. Returns row 0.
ColumnTotals TotalColumns(VoteGrid& grid);

// Which column wins: the one with the most matches, the leftmost on a tie;
// a column without a match never wins. The winner - 8, or kNothingFound when
// no column from 1 to 18 holds a match.
Direction WinningDirection(const ColumnTotals& totals);

// TotalColumns, WinningDirection, then ActOnDirection with the winner.
// Returns that direction.
Direction ChooseDirection(VoteGrid& grid, CycleWindow& window);

void ClearVoteGrid(VoteGrid& grid);

// How the target follows the matches: channel by channel, red, green, then
// blue, each by its own test, a channel whose mean is not 0 takes the mean as
// its target; one whose mean is 0 keeps its target. Calls `adopt` for each
// channel that changes hands, in that order.
void AdoptMean(Rgb mean, const std::function<void(TargetField, std::uint8_t)>& adopt);

// What a cycle makes of one picture, decided without a window.
struct FrameDecision {
    std::int64_t matches = 0;
    Rgb mean;               // of the matched pixels; 0, 0, 0 when none matched
    ScanTarget next;        // the target the next cycle reads, the mean adopted
    ColumnTotals totals{};  // row 0 of the grid once totalled (TotalColumns)
    Direction direction = kNothingFound;
};

// The cycle's work on a grabbed picture short of acting on it: ScanPixels
// with `target` into the surfaces and `grid` (which arrives all zero), the
// mean adopted (AdoptMean) and the winning column (TotalColumns,
// WinningDirection). ProcessFrame decides the same way on the target its
// fields hold, then writes the adopted channels back and acts; a replay of
// a recording decides with this alone. Surfaces of size 0 draw nothing.
FrameDecision DecideOnFrame(std::span<const std::uint8_t> frameBuffer, std::int32_t size,
                            const ScanTarget& target, PictureSurface& frame,
                            PictureSurface& matches, VoteGrid& grid);

// The decision as txtDirection shows it: "Remain Course:" for -1, 0 and 1,
// "Turn Right:" above, "Turn Left:" below, then the number ("Turn Left:-6").
std::string DirectionText(Direction direction);

// The command a turn sends (kTurnLeftCommand, kTurnRightCommand), or null
// when the direction keeps the course.
const char* DirectionCommand(Direction direction);

// Shows the decision in txtDirection and the background; for a turn, sends
// the command and waits for the reply first.
void ActOnDirection(Direction direction, CycleWindow& window);

// The window's modal input box: prompt, title and default answer in; the
// answer out, empty when cancelled.
using InputBox = std::function<std::string(const std::string& prompt, const std::string& title,
                                           const std::string& defaultAnswer)>;

// Asks the operator for the controller's host, sets up the link and requests
// the connection; returns without waiting for it.
void ConnectToRobot(SocketControl& winsock, const InputBox& inputBox,
                    std::int32_t port = kRobotPort);

void SendRobotCommand(SocketControl& winsock, const std::string& command);

// What one processing cycle did, for front ends that report it.
struct CycleSummary {
    // Empty when the grab went through.
    std::optional<GrabFailure> grabFailure;
    // The picture as grabbed (FrameBuffer, its size + 1 bytes), handed on
    // rather than released, for a front end that records it; empty when the
    // grab failed.
    std::vector<std::uint8_t> frame;
    // The target and tolerance the scan read from the fields; none when the
    // grab failed, since then nothing is scanned.
    std::optional<ScanTarget> target;
    std::int64_t matches = 0;
    Rgb mean;  // of the matched pixels; 0, 0, 0 when none matched
    // None when the grab failed: without a picture there is no decision.
    std::optional<Direction> direction;
    // Why the cycle's command got no reply: what ended its send or its wait
    // (the controller hung up, the link failed, the window closed, a stop).
    // None when the reply came or nothing was sent.
    std::optional<std::string> linkFailure;
    double elapsedSeconds = 0;
};

// One processing cycle: grab, scan, adopt the mean colour, choose and act on
// the direction, show the elapsed time.
//
// No picture, no turn: when the grab fails, the cycle scans nothing, leaves
// the target fields and the background as they were, sends nothing, shows
// kNoPictureText in txtDirection and the pictures cleared, and still shows
// its time. A picture in which nothing matches is another matter: that
// cycle makes the search turn to the left.
//
// A send or a wait that throws ends the cycle there (no colour, no time), and
// the error passes on; `summary` still holds what the cycle did, its frame
// and its time, with linkFailure the error's message, so that a front end can
// report a cycle whose command went out however it ended.
void ProcessFrame(CycleWindow& window, CycleSummary& summary);
CycleSummary ProcessFrame(CycleWindow& window);

}  // namespace zentrik::modImageProcess
