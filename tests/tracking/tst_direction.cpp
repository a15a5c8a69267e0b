// ChooseDirection, ActOnDirection and ClearVoteGrid: the column totals, the
// winner and its ties, each Direction's text, command and colour, and the
// order of a turn's steps.

#include <QtTest>

#include "tests/support/BmpFrame.h"
#include "tests/support/RecordingWindow.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modImageProcess;

namespace {

using Cells = QList<QPair<int, int>>;  // (column, count) put into row 5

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
    void the_strongest_column_decides_data()
    {
        QTest::addColumn<Cells>("cells");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("background");

        const int purple = kPurple.packed();
        const int lightGreen = kLightGreen.packed();
        QTest::newRow("nothing found")
            << Cells{} << -10 << "Turn Left:-10" << kTurnLeftCommand << lightGreen;
        QTest::newRow("column 0 only")
            << Cells{{0, 50}} << -10 << "Turn Left:-10" << kTurnLeftCommand << lightGreen;
        QTest::newRow("column 1") << Cells{{1, 3}} << -7 << "Turn Left:-7" << kTurnLeftCommand
                                  << lightGreen;
        QTest::newRow("column 6") << Cells{{6, 3}} << -2 << "Turn Left:-2" << kTurnLeftCommand
                                  << lightGreen;
        QTest::newRow("column 7") << Cells{{7, 3}} << -1 << "Remain Course:-1"
                                  << "" << purple;
        QTest::newRow("column 8") << Cells{{8, 3}} << 0 << "Remain Course:0"
                                  << "" << purple;
        QTest::newRow("column 9") << Cells{{9, 3}} << 1 << "Remain Course:1"
                                  << "" << purple;
        QTest::newRow("column 10")
            << Cells{{10, 3}} << 2 << "Turn Right:2" << kTurnRightCommand << lightGreen;
        QTest::newRow("column 16")
            << Cells{{16, 1}} << 8 << "Turn Right:8" << kTurnRightCommand << lightGreen;
        QTest::newRow("column 18")
            << Cells{{18, 1}} << 10 << "Turn Right:10" << kTurnRightCommand << lightGreen;
        QTest::newRow("tie goes to the leftmost")
            << Cells{{12, 4}, {3, 4}} << -5 << "Turn Left:-5" << kTurnLeftCommand << lightGreen;
        QTest::newRow("column 0 never wins") << Cells{{0, 90}, {9, 1}} << 1 << "Remain Course:1"
                                             << "" << purple;
        QTest::newRow("most matches win") << Cells{{2, 5}, {14, 6}, {8, 5}} << 6 << "Turn Right:6"
                                          << kTurnRightCommand << lightGreen;
    }
    void the_strongest_column_decides()
    {
        QFETCH(Cells, cells);
        QFETCH(int, direction);
        QFETCH(QString, text);
        QFETCH(QString, command);
        QFETCH(int, background);

        RecordingWindow window;
        VoteGrid grid = GridWith(cells);
        QCOMPARE(int(ChooseDirection(grid, window)), direction);
        QCOMPARE(QString::fromStdString(window.direction), text);
        QCOMPARE(window.background.packed(), background);
        if (command.isEmpty()) {
            QVERIFY(window.socket.sent.empty());
            QCOMPARE(window.waits, 0);
        } else {
            QCOMPARE(window.socket.sent, std::vector<std::string>{command.toStdString()});
            QCOMPARE(window.waits, 1);
        }
    }

    void a_turn_shows_then_sends_then_waits_then_paints()
    {
        RecordingWindow window;
        ActOnDirection(-3, window);
        const std::vector<std::string> expected{"direction Turn Left:-3", "send *ROBOT*TL1", "wait",
                                                "background 8454016"};
        QCOMPARE(window.journal, expected);

        window.journal.clear();
        ActOnDirection(0, window);
        QCOMPARE(window.journal,
                 (std::vector<std::string>{"direction Remain Course:0", "background 8388736"}));
    }

    void column_totals_land_in_row_0_and_include_its_own_count()
    {
        RecordingWindow window;
        VoteGrid grid;
        grid(0, 0) = 7;  // column 0 is neither totalled nor read
        grid(0, 4) = 9;
        grid(5, 0) = 2;
        grid(5, 3) = 2;  // column 5: 4 in all
        grid(4, 7) = 3;
        grid(18, 18) = 1;
        QCOMPARE(int(ChooseDirection(grid, window)), -3);
        QCOMPARE(grid(5, 0), 4);
        QCOMPARE(grid(4, 0), 3);
        QCOMPARE(grid(18, 0), 1);
        QCOMPARE(grid(0, 0), 7);
        QCOMPARE(grid(5, 3), 2);

        ClearVoteGrid(grid);
        for (const auto& column : grid.cells) {
            for (std::int32_t cell : column) {
                QCOMPARE(cell, 0);
            }
        }
    }

    void a_frame_where_every_pixel_matches_turns_left_to_column_2()
    {
        // Even columns 2 to 14 are 11 pixels wide (1,320 matches), odd ones 9.
        RecordingWindow window;
        window.setTarget("0", "0", "0", "255");
        VoteGrid grid;
        double red = 0, green = 0, blue = 0;
        const auto frame = MakeBmpFrame(160, 120, [](int x, int row) {
            return Rgb{std::uint8_t(x), std::uint8_t(row), 10};
        });
        ScanFrame(window.frame, window.matches, frame, 57654, grid, red, green, blue, window);
        QCOMPARE(int(ChooseDirection(grid, window)), -6);
        QCOMPARE(grid(2, 0), 1320);
        QCOMPARE(grid(14, 0), 1320);
        QCOMPARE(grid(3, 0), 1080);
        QCOMPARE(grid(16, 0), 600);
        QCOMPARE(QString::fromStdString(window.direction), QString("Turn Left:-6"));
        QCOMPARE(red, 80.0);    // mean of 0..159 is 79.5, rounded to even
        QCOMPARE(green, 60.0);  // mean of 0..119 is 59.5
        QCOMPARE(blue, 10.0);
    }
};

QTEST_APPLESS_MAIN(DirectionTest)
#include "tst_direction.moc"
