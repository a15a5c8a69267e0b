#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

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

// The BMP frame: a 54-byte header, then 3-byte pixels (blue, green, red),
// 160 to a row, rows bottom-up. 57,654 bytes for 160 x 120.
inline constexpr int kHeaderBytes = 54;
inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;
inline constexpr std::int32_t kFrameBytes = kHeaderBytes + 3 * kFrameWidth * kFrameHeight;

// Takes one picture from the camera: a size query, a buffer of size + 1
// zeroed bytes (replacing what `frameBuffer` held), then the copy into it.
// Returns false when any step failed, leaving what had happened before the
// failure; `failure`, when given, receives the cause.
bool GrabFrame(CameraControl& camera, std::vector<std::uint8_t>& frameBuffer, std::int32_t& size,
               std::string* failure = nullptr);

// Draws every pixel of the frame into `frame`, tests it against the target
// colour and tolerance read from the window's fields, and for each match adds
// it to the sums and the grid and marks it in `matches`. On return the sums
// hold the mean colour of the matches (whole numbers), or are unchanged when
// nothing matched. Returns the number of matches.
//
// Throws FieldError, before anything is drawn or counted, when a target field
// is not a number; it marks each such field and clears the others' marks.
// Never reads past the end of `frameBuffer` (whatever `size` says) nor
// outside the grid or the surfaces.
std::int64_t ScanFrame(PictureSurface& frame, PictureSurface& matches,
                       std::span<const std::uint8_t> frameBuffer, std::int32_t size, VoteGrid& grid,
                       double& redSum, double& greenSum, double& blueSum, CycleWindow& window);

// Totals the grid per column into row 0, takes the column with the most
// matches (the leftmost on a tie) and acts on the resulting direction.
// Returns that direction.
Direction ChooseDirection(VoteGrid& grid, CycleWindow& window);

void ClearVoteGrid(VoteGrid& grid);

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
    std::int64_t matches = 0;
    Rgb mean;  // of the matched pixels; 0, 0, 0 when none matched
    Direction direction = kNothingFound;
    double elapsedSeconds = 0;
};

// One processing cycle: grab, scan, adopt the mean colour, choose and act on
// the direction, show the elapsed time.
CycleSummary ProcessFrame(CycleWindow& window);

}  // namespace zentrik::modImageProcess
