// ChooseDirection and what lies beneath it: the column totals, which column
// wins and its ties (no window needed), and ActOnDirection's text, command
// and colour for each Direction, with a turn's colour changing only once
// the reply is in.

#include <QtTest>

#include "tests/support/BmpFrame.h"
#include "tests/support/RecordingWindow.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modImageProcess;

// Lets a colour be a column of test data, which Qt keeps in a QVariant. The macro specialises a Qt
// template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(zentrik::Rgb)

namespace zentrik {
// How QCOMPARE shows a colour that differs.
char* toString(const Rgb& colour)
{
    // QCOMPARE finds this overload through the namespace of Rgb, so it must stay in zentrik. It
    // frees the returned text itself, which therefore has to come from QTest::toString or be
    // allocated with new[].
    return QTest::toString(
        QString("(%1, %2, %3)").arg(colour.red).arg(colour.green).arg(colour.blue));
}
}  // namespace zentrik

namespace {

using Cells = QList<QPair<int, int>>;  // (column, count) put into row 5

// The counts go into row 5 and not row 0, so a total in row 0 proves that the column was really
// added up. A column listed twice gets the sum of its counts.
VoteGrid GridWith(const Cells& cells)
{
    VoteGrid grid;
    for (const auto& [column, count] : cells) {
        grid(column, 5) += count;
    }
    return grid;
}

}  // namespace

class DirectionTest : public QObject {
    Q_OBJECT

private slots:
    // The direction is the column less 8, so columns 1 to 18 give -7 to 10. The value for nothing
    // found, -10, lies outside that range and cannot be mistaken for a column.
    void the_strongest_column_wins_data()
    {
        QTest::addColumn<Cells>("cells");
        QTest::addColumn<int>("direction");
        QTest::newRow("nothing found") << Cells{} << int(kNothingFound);
        QTest::newRow("column 0 only") << Cells{{0, 50}} << int(kNothingFound);
        QTest::newRow("column 1") << Cells{{1, 3}} << -7;
        QTest::newRow("column 6") << Cells{{6, 3}} << -2;
        QTest::newRow("column 7") << Cells{{7, 3}} << -1;
        QTest::newRow("column 8") << Cells{{8, 3}} << 0;
        QTest::newRow("column 9") << Cells{{9, 3}} << 1;
        QTest::newRow("column 10") << Cells{{10, 3}} << 2;
        QTest::newRow("column 16") << Cells{{16, 1}} << 8;
        QTest::newRow("column 18") << Cells{{18, 1}} << 10;
        // Column 12 is listed first, yet column 3 wins with 3 - 8 = -5: the position in the grid
        // settles a tie, not the order of the counts.
        QTest::newRow("tie goes to the leftmost") << Cells{{12, 4}, {3, 4}} << -5;
        QTest::newRow("column 0 never wins") << Cells{{0, 90}, {9, 1}} << 1;
        QTest::newRow("most matches win") << Cells{{2, 5}, {14, 6}, {8, 5}} << 6;
    }
    void the_strongest_column_wins()
    {
        QFETCH(Cells, cells);
        QFETCH(int, direction);
        VoteGrid grid = GridWith(cells);
        QCOMPARE(int(WinningDirection(TotalColumns(grid))), direction);
    }

    // The rows sit on both sides of each limit: -1 to 1 keeps the course, while -2 and 2 are the
    // first values that turn.
    void each_direction_shows_its_decision_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");  // empty: none sent, no wait
        QTest::addColumn<Rgb>("background");
        QTest::newRow("nothing found turns left")
            << int(kNothingFound) << "Turn Left:-10" << kTurnLeftCommand << kLightGreen;
        QTest::newRow("-7") << -7 << "Turn Left:-7" << kTurnLeftCommand << kLightGreen;
        QTest::newRow("-2") << -2 << "Turn Left:-2" << kTurnLeftCommand << kLightGreen;
        QTest::newRow("-1") << -1 << "Remain Course:-1"
                            << "" << kPurple;
        QTest::newRow("0") << 0 << "Remain Course:0"
                           << "" << kPurple;
        QTest::newRow("1") << 1 << "Remain Course:1"
                           << "" << kPurple;
        QTest::newRow("2") << 2 << "Turn Right:2" << kTurnRightCommand << kLightGreen;
        QTest::newRow("8") << 8 << "Turn Right:8" << kTurnRightCommand << kLightGreen;
        QTest::newRow("10") << 10 << "Turn Right:10" << kTurnRightCommand << kLightGreen;
    }
    void each_direction_shows_its_decision()
    {
        QFETCH(int, direction);
        QFETCH(QString, text);
        QFETCH(QString, command);
        QFETCH(Rgb, background);
        RecordingWindow window;
        ActOnDirection(Direction(direction), window);
        QCOMPARE(QString::fromStdString(window.direction), text);
        QCOMPARE(window.background, background);
        if (command.isEmpty()) {
            // Keeping the course sends nothing, so there is no reply to wait for; a wait here
            // would hold up the cycle.
            QVERIFY(window.socket.sent.empty());
            QCOMPARE(window.waits, 0);
        } else {
            QCOMPARE(window.socket.sent, std::vector<std::string>{command.toStdString()});
            QCOMPARE(window.waits, 1);
        }
    }

    void a_turn_paints_the_background_only_once_the_reply_is_in()
    {
        RecordingWindow window;
        window.background = kStartupRed;
        // What the operator sees while the cycle waits for the reply.
        std::string textDuringWait;
        std::vector<std::string> sentBeforeWait;
        Rgb backgroundDuringWait{};
        // The state in the middle of the wait is gone once ActOnDirection returns, so the hook
        // copies it and the checks follow later. By then the text and the command must be out, but
        // the background still the old one.
        window.duringWait = [&] {
            textDuringWait = window.direction;
            sentBeforeWait = window.socket.sent;
            backgroundDuringWait = window.background;
        };
        ActOnDirection(-3, window);
        QCOMPARE(textDuringWait, std::string("Turn Left:-3"));
        QCOMPARE(sentBeforeWait, std::vector<std::string>{kTurnLeftCommand});
        QCOMPARE(backgroundDuringWait, kStartupRed);
        QCOMPARE(window.background, kLightGreen);
    }

    // Column 5 wins with 2 + 2 = 4, and 5 - 8 gives -3; column 0 holds 16 in all and must not
    // count. Since a total replaces the count in row 0 and that row is itself added in, totalling
    // the same grid again would give column 5 the value 4 + 2 = 6. A grid must be cleared before
    // it is used again.
    void column_totals_land_in_row_0_and_include_its_own_count()
    {
        VoteGrid grid;
        grid(0, 0) = 7;  // column 0 is neither totalled nor read
        grid(0, 4) = 9;
        grid(5, 0) = 2;
        grid(5, 3) = 2;  // column 5: 4 in all
        grid(4, 7) = 3;
        grid(18, 18) = 1;
        const ColumnTotals totals = TotalColumns(grid);
        QCOMPARE(int(WinningDirection(totals)), -3);
        QCOMPARE(grid(5, 0), 4);
        QCOMPARE(grid(4, 0), 3);
        QCOMPARE(grid(18, 0), 1);
        QCOMPARE(grid(0, 0), 7);
        QCOMPARE(grid(5, 3), 2);
        for (int column = 0; column < VoteGrid::kSize; ++column) {
            // This holds for column 0 too: its entry is the 7 found in row 0, not its sum of 16.
            QCOMPARE(totals[column], grid(column, 0));
        }

        ClearVoteGrid(grid);
        for (const auto& column : grid.cells) {
            for (std::int32_t cell : column) {
                QCOMPARE(cell, 0);
            }
        }
    }

    // Runs both halves together: column 12 wins by 3 to 1, 12 - 8 gives 4, and the total stays
    // behind in the caller's grid.
    void choose_direction_totals_then_acts_on_the_winner()
    {
        RecordingWindow window;
        VoteGrid grid = GridWith({{12, 3}, {2, 1}});
        QCOMPARE(int(ChooseDirection(grid, window)), 4);
        QCOMPARE(grid(12, 0), 3);
        QCOMPARE(QString::fromStdString(window.direction), QString("Turn Right:4"));
        QCOMPARE(window.socket.sent, std::vector<std::string>{kTurnRightCommand});
        QCOMPARE(window.background, kLightGreen);
    }

    // A column takes the x values that round to it after division by 10, halves to even: column 2
    // gets 15 to 25, and 11 x 120 rows make 1,320. Columns 2, 4 and so on to 14 tie, the leftmost
    // wins, and 2 - 8 gives -6. Column 16 has just x 155 to 159, hence 600.
    void a_frame_where_every_pixel_matches_turns_left_to_column_2()
    {
        // Even columns 2 to 14 are 11 pixels wide (1,320 matches), odd ones 9.
        PictureSurface frame(kFrameWidth, kFrameHeight, {});
        PictureSurface matches = frame;
        VoteGrid grid;
        double red = 0, green = 0, blue = 0;
        // Red carries x and green the row, so the expected means follow from the frame's size.
        // With a tolerance of 255 no channel can be too far off.
        const auto pixels = MakeFrame([](int x, int row) {
            return Rgb{std::uint8_t(x), std::uint8_t(row), 10};
        });
        ScanPixels(pixels, kFrameBytes, {0, 0, 0, 255}, frame, matches, grid, red, green, blue);
        QCOMPARE(int(WinningDirection(TotalColumns(grid))), -6);
        QCOMPARE(grid(2, 0), 1320);
        QCOMPARE(grid(14, 0), 1320);
        QCOMPARE(grid(3, 0), 1080);
        QCOMPARE(grid(16, 0), 600);
        QCOMPARE(red, 80.0);    // mean of 0..159 is 79.5, rounded to even
        QCOMPARE(green, 60.0);  // mean of 0..119 is 59.5
        QCOMPARE(blue, 10.0);
    }
};

QTEST_APPLESS_MAIN(DirectionTest)
#include "tst_direction.moc"
