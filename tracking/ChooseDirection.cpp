#include <string>

#include "tracking/NumberText.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

// -1, 0 and 1: the target lies in the three centre bands.
constexpr bool KeepsCourse(Direction direction)
{
    return direction >= -1 && direction <= 1;
}

}  // namespace

ColumnTotals TotalColumns(VoteGrid& grid)
{
    // Column 0 is neither totalled nor read.
    for (int i = 1; i < VoteGrid::kSize; ++i) {
        for (int j = 1; j < VoteGrid::kSize; ++j) {
            grid(i, 0) += grid(i, j);
        }
    }
    ColumnTotals row0{};
    for (int i = 0; i < VoteGrid::kSize; ++i) {
        row0[i] = grid(i, 0);
    }
    return row0;
}

Direction WinningDirection(const ColumnTotals& totals)
{
    // Strictly greater: a tie goes to the leftmost column, and a column
    // without a match never wins.
    int bestColumn = 0;
    std::int32_t maximum = 0;
    for (int i = 1; i < VoteGrid::kSize; ++i) {
        if (totals[i] > maximum) {
            maximum = totals[i];
            bestColumn = i;
        }
    }
    return bestColumn == 0 ? kNothingFound : Direction(bestColumn - 8);
}

Direction ChooseDirection(VoteGrid& grid, CycleWindow& window)
{
    const Direction direction = WinningDirection(TotalColumns(grid));
    ActOnDirection(direction, window);
    return direction;
}

void ClearVoteGrid(VoteGrid& grid)
{
    grid.cells = {};
}

std::string DirectionText(Direction direction)
{
    const char* label = KeepsCourse(direction) ? "Remain Course:"
                        : direction > 1        ? "Turn Right:"
                                               : "Turn Left:";
    return label + DecimalText(direction);
}

const char* DirectionCommand(Direction direction)
{
    if (KeepsCourse(direction)) {
        return nullptr;
    }
    return direction > 1 ? kTurnRightCommand : kTurnLeftCommand;
}

void ActOnDirection(Direction direction, CycleWindow& window)
{
    window.setDirectionText(DirectionText(direction));
    const char* const command = DirectionCommand(direction);
    if (!command) {
        window.setBackColor(kPurple);
        return;
    }
    SendRobotCommand(window.winsock1(), command);
    window.WaitCMD();
    // Only once the reply is in: during the wait the old colour stays.
    window.setBackColor(kLightGreen);
}

}  // namespace zentrik::modImageProcess
