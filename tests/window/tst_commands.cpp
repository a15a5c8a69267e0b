// The operator's commands: single and periodic cycles, their end by "End
// Timer" or Esc, the commands handled inside a cycle's wait, the colour
// pick and the timed wait.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <chrono>

#include "tests/window/WindowFixture.h"
#include "window/ColourPick.h"
#include "window/PictureBox.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// Periodic cycles, sped up: the interval is the only thing changed.
struct TimerFixture : WindowFixture {
    // The base constructor has already loaded and shown the window, so the 20 ms set here replaces
    // whatever interval start-up left. The target equals addBlockFrame's default colour, so a
    // block frame matches without further set-up.
    TimerFixture()
    {
        window->Timer1->setInterval(20);
        setTarget("200", "100", "50", "10");
    }
    void pressEsc()
    {
        // Esc counts only on cmdTimer: sent to RED or cmdBegin, the same key leaves the timer
        // running, as a later test checks.
        window->cmdTimer->setFocus();
        QTest::keyClick(window->cmdTimer, Qt::Key_Escape);
    }
};

}  // namespace

// Qt Test runs the private slots as test functions and feeds each row of a `_data` slot to the
// slot of the same name. Tests that need a window build their own fixture, so no window state
// passes from one to the next.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void begin_timer_arms_without_starting_a_cycle()
    {
        TimerFixture f;
        // At 800 ms no tick is due while the checks run, so a grab counted below could come only
        // from the click itself.
        f.window->Timer1->setInterval(800);
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        QVERIFY(f.window->Timer1->isActive());
        QCOMPARE(f.window->TimerStopped, frmProcess::False);
        QCOMPARE(f.grabs(), 0);
    }

    // Timer1 and TimerStopped are two separate states. End Timer turns the timer off and leaves
    // the flag True; Esc turns it off and leaves the flag as it was. After Begin Timer and then
    // Esc, the timer is idle while the flag is still False, so the flag alone doesn't tell whether
    // cycles are running.
    void end_timer_and_esc_stop_periodic_cycles()
    {
        TimerFixture f;
        QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);  // stopped -> stopped
        QCOMPARE(f.window->TimerStopped, frmProcess::True);
        f.pressEsc();  // stopped -> stopped, flag unchanged
        QCOMPARE(f.window->TimerStopped, frmProcess::True);

        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        QCOMPARE(f.window->TimerStopped, frmProcess::False);
        f.pressEsc();  // armed -> stopped, flag stays False
        QVERIFY(!f.window->Timer1->isActive());
        QCOMPARE(f.window->TimerStopped, frmProcess::False);

        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);  // and Begin Timer starts again
        QVERIFY(f.window->Timer1->isActive());
        QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);  // armed -> stopped
        QVERIFY(!f.window->Timer1->isActive());
        QCOMPARE(f.window->TimerStopped, frmProcess::True);
    }

    void esc_while_another_control_has_the_focus_does_nothing()
    {
        TimerFixture f;
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        f.window->RED->setFocus();
        QTest::keyClick(f.window->RED, Qt::Key_Escape);
        // QTest delivers the key straight to the widget it is given, so this covers a button
        // besides the text field even though RED was the one given the focus.
        QTest::keyClick(f.window->cmdBegin, Qt::Key_Escape);
        QVERIFY(f.window->Timer1->isActive());
    }

    void periodic_cycles_rearm_the_timer_only_when_a_cycle_ends()
    {
        TimerFixture f;
        f.addBlockFrame(20);  // a turn: each cycle waits for its reply
        f.controller.setAutoReply("OK");
        bool armedDuringAWait = false;
        // Runs when a command reaches the controller, which is while the cycle that sent it still
        // waits for its reply. The |= keeps a single armed moment from being overwritten by a
        // later cycle.
        f.controller.onCommand = [&](int) { armedDuringAWait |= f.window->Timer1->isActive(); };
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        // A third command takes two re-arms after the click, so the timer must have been started
        // again at the end of a cycle more than once.
        QTRY_VERIFY(f.controller.commands() >= 3);
        QVERIFY(!armedDuringAWait);
        QVERIFY(f.window->Timer1->isActive());  // between cycles it is armed again
        QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);
    }

    void commands_inside_a_timer_cycles_wait_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<int>("timerStopped");
        // The last column is TimerStopped as an int: -1 is frmProcess::True, 0 is False. The timer
        // is already off during a cycle, so Esc finds nothing to stop and leaves the flag False,
        // and the cycle's end arms the timer again. End Timer sets the flag, and the timer stays
        // off.
        QTest::newRow("End Timer stops the next cycle") << "End Timer" << false << -1;
        QTest::newRow("Esc does not") << "Esc" << true << 0;
        QTest::newRow("Begin Timer keeps it going") << "Begin Timer" << true << 0;
    }
    void commands_inside_a_timer_cycles_wait()
    {
        QFETCH(QString, command);
        QFETCH(bool, goesOn);
        QFETCH(int, timerStopped);
        TimerFixture f;
        f.addBlockFrame(20);
        f.controller.setAutoReply("OK");
        f.controller.onCommand = [&](int number) {
            // Acts on the first command alone. Later cycles run undisturbed, so what they do shows
            // the lasting effect of that one action.
            if (number != 1) {
                return;
            }
            if (command == "End Timer") {
                QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);
            } else if (command == "Esc") {
                f.pressEsc();
            } else {
                QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
            }
        };
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        // Checked between cycles: each runs whole inside one event.
        QTRY_VERIFY(!f.window->txtTime->text().isEmpty());
        // txtTime is still empty during a wait and filled once a cycle completes, so by now the
        // first cycle has either armed the timer again or left it off.
        QCOMPARE(f.window->Timer1->isActive(), goesOn);
        QCOMPARE(int(f.window->TimerStopped), timerStopped);
        if (goesOn) {
            QTRY_VERIFY(f.controller.commands() > 1);
        } else {
            // Nothing else starts a timer cycle: with the timer off, the
            // first cycle's command stays the only one.
            QCOMPARE(f.controller.commands(), 1);
        }
        QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);
    }

    void begin_work_during_periodic_mode_adds_one_cycle()
    {
        TimerFixture f;
        f.window->Timer1->setInterval(800);
        f.addBlockFrame(76);  // remain course: nothing waits
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        f.clickBeginWork();
        // The one grab is the click's own cycle, because the first tick is still 800 ms away. The
        // extra cycle must also leave the armed timer as it found it.
        QCOMPARE(f.grabs(), 1);
        QVERIFY(f.window->Timer1->isActive());
    }

    void a_failing_timer_cycle_leaves_the_timer_off_and_says_so()
    {
        TimerFixture f;
        // BUF is the tolerance field, and "wide" can't be read as a number, so the first tick's
        // cycle fails.
        f.window->BUF->setText("wide");
        StderrCapture errors;
        QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
        // The failure gives two lines: one naming the field and its text, one saying that the
        // timer has stopped and pointing to Begin Timer. Were the timer armed again, the same
        // failure would come back at each tick.
        QTRY_COMPARE(errors.lines().size(), 2);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: timer cycle", {"BUF", "\"wide\""}),
                 QString());
        QCOMPARE(Lacking(errors.lines()[1], "zentrik: timer cycle", {"stopped"}, "Begin Timer"),
                 QString());
        QVERIFY(!f.window->Timer1->isActive());
    }

    void colours_split_into_the_three_fields_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // Red is the lowest byte, then green, then blue: 200 + 100 * 256 + 50 * 65536 = 3302600.
        QTest::newRow("200, 100, 50") << 3302600 << 200 << 100 << 50;
        QTest::newRow("black") << 0 << 0 << 0 << 0;
        QTest::newRow("white") << 16777215 << 255 << 255 << 255;
        // A negative value is not masked to bytes, which would give 255 three times. The expected
        // result is that of C++ division, which truncates towards zero: -1 % 256 is -1, and -1 /
        // 256 is 0.
        QTest::newRow("no colour") << -1 << -1 << 0 << 0;
    }
    void colours_split_into_the_three_fields()
    {
        QFETCH(int, colour);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const ColourChannels channels = SplitColour(colour);
        QCOMPARE(channels.red, red);
        QCOMPARE(channels.green, green);
        QCOMPARE(channels.blue, blue);
    }

    void a_click_on_the_frame_picks_its_colour_with_any_button_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
        QTest::newRow("right with shift")
            << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("middle with ctrl and alt")
            << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    }
    void a_click_on_the_frame_picks_its_colour_with_any_button()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        WindowFixture f;
        // The point is set straight on the surface, so the pick is tested without a cycle. The
        // click uses the same coordinates, since widget and surface positions coincide here.
        f.window->Picture1->surface().setPoint(30, 40, {200, 100, 50});
        QTest::mouseClick(f.window->Picture1, button, modifiers, QPoint(30, 40));
        QCOMPARE(f.window->RED->text(), QString("200"));
        QCOMPARE(f.window->GREEN->text(), QString("100"));
        QCOMPARE(f.window->BLUE->text(), QString("50"));
        QCOMPARE(f.grabs(), 0);  // a pick starts no cycle
    }

    void a_click_where_no_frame_was_drawn_picks_the_background()
    {
        WindowFixture f;
        // Taken from the surface itself, so the test holds no fixed colour for the background.
        const Rgb face = f.window->Picture1->surface().background();
        QTest::mouseClick(f.window->Picture1, Qt::LeftButton, {}, QPoint(10, 0));
        QCOMPARE(f.window->RED->text(), QString::number(face.red));
        QCOMPARE(f.window->GREEN->text(), QString::number(face.green));
        QCOMPARE(f.window->BLUE->text(), QString::number(face.blue));
    }

    void every_slider_scroll_and_change_sends_the_position_at_that_moment()
    {
        WindowFixture f;
        // Drops the calls made during start-up, so that the comparison below sees the sliders'
        // calls alone.
        f.camera.calls.clear();
        f.window->txtExp->setFocus();
        QTest::keyClick(f.window->txtExp, Qt::Key_Right);  // a Change
        f.window->txtGain->setSliderDown(true);            // a drag: Scrolls, then a Change
        f.window->txtGain->setSliderPosition(140);
        f.window->txtGain->setSliderPosition(141);
        f.window->txtGain->setSliderDown(false);
        // The drag gives three calls for two positions: 140 and 141 while the handle moves, then
        // 141 again on release. A repeated value is sent again, not filtered out.
        const std::vector<std::string> expected{"setting(8,129)", "setting(23,140)",
                                                "setting(23,141)", "setting(23,141)"};
        QCOMPARE(f.camera.calls, expected);
    }

    void sleeper_returns_at_once_for_no_time_and_handles_events_otherwise()
    {
        WindowFixture f;
        bool handled = false;
        // A zero timer fires as soon as events are handled. If `handled` is still false after the
        // calls with 0 and -3, neither of them let the event loop run.
        QTimer::singleShot(0, [&] { handled = true; });
        f.window->sleeper(0);
        f.window->sleeper(-3);
        QVERIFY(!handled);

        const auto start = std::chrono::steady_clock::now();
        f.window->sleeper(0.2f);
        QVERIFY(handled);
        // The argument is in seconds, so 0.2 must take 200 ms or more. There is no upper bound,
        // because a busy machine may take longer.
        QVERIFY(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it for
// the test to link.
QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
