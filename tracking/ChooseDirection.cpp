#include <string>

#include "tracking/NumberText.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

Direction ChooseDirection(VoteGrid& grid, CycleWindow& window)
{
    // Column totals into row 0; column 0 takes no part.
    for (int i = 1; i < VoteGrid::kSize; ++i) {
        for (int j = 1; j < VoteGrid::kSize; ++j) {
            grid(i, 0) += grid(i, j);
        }
    }

    // Strictly greater: a tie goes to the leftmost column, and a column
    // without a match never wins.
    int bestColumn = 0;
    std::int32_t maximum = 0;
    for (int i = 1; i < VoteGrid::kSize; ++i) {
        if (grid(i, 0) > maximum) {
            maximum = grid(i, 0);
            bestColumn = i;
        }
    }

    const Direction direction = bestColumn == 0 ? kNothingFound : Direction(bestColumn - 8);
    ActOnDirection(direction, window);
    return direction;
}

void ClearVoteGrid(VoteGrid& grid)
{
    grid.cells = {};
}

void ActOnDirection(Direction direction, CycleWindow& window)
{
    const std::string number = DecimalText(direction);
    if (direction >= -1 && direction <= 1) {
        window.setDirectionText("Remain Course:" + number);
        window.setBackColor(kPurple);
        return;
    }
    const bool right = direction > 1;
    window.setDirectionText((right ? "Turn Right:" : "Turn Left:") + number);
    SendRobotCommand(window.winsock1(), right ? kTurnRightCommand : kTurnLeftCommand);
    window.WaitCMD();
    // Only once the reply is in: during the wait the old colour stays.
    window.setBackColor(kLightGreen);
}

}  // namespace zentrik::modImageProcess
