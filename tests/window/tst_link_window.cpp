// The window running cycles against a real controller on loopback: a turn
// and its reply, replies in pieces or before a wait, nested waits, the link
// going down and coming back, bad target fields, and closing the window
// while a cycle waits.

#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "platform/qt/QtSocketControl.h"
#include "tests/window/WindowFixture.h"
#include "window/PictureBox.h"
#include "zentrik/BuildInfo.h"

using namespace zentrik;
using namespace zentrik::testing;

// clickBeginWork blocks while a cycle waits for its reply, so whatever must happen during the wait
// is registered with WhenThen before the click. Its action then runs from the event loop that the
// wait keeps going. Set up after the click, it would come too late to end the wait.
class LinkWindowTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_turns_green_when_the_link_comes_up()
    {
        WindowFixture f;
        // The fixture stops waiting once the controller has its client; the window may learn of
        // the connection a little later, hence the retry.
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
    }

    void a_turn_is_sent_and_its_reply_ends_the_wait()
    {
        WindowFixture f;
        f.controller.setAutoReply("OK");
        f.addBlockFrame(20);  // column 2: Direction -6
        f.setTarget("200", "100", "50", "10");
        f.clickBeginWork();
        // The click returns only once the reply is in.
        QCOMPARE(f.controller.received(), QByteArray("*ROBOT*TL1"));
        QCOMPARE(f.log(), QStringList{"arriv OK"});
        // Row 0 is the reply just logged: the newest line becomes the current one.
        QCOMPARE(f.window->List1->currentRow(), 0);
        QCOMPARE(f.window->txtDirection->text(), QString("Turn Left:-6"));
        QCOMPARE(f.window->backColor(), kLightGreen);
        QVERIFY(f.window->txtTime->text().endsWith(" sec."));
        QCOMPARE(f.window->RED->text(), QString("200"));
        // The point (20, 60) lies inside the block, which covers x 20 to 29 and rows 50 to 69.
        // Picture1 shows the frame's own colour there, Picture2 the mark for a match.
        QCOMPARE(f.window->Picture1->surface().colourAt(20, 60), (Rgb{200, 100, 50}.packed()));
        QCOMPARE(f.window->Picture2->surface().colourAt(20, 60), kMatchMark.packed());
    }

    void remain_course_paints_purple_and_sends_nothing()
    {
        WindowFixture f;
        f.addBlockFrame(76);
        f.setTarget("200", "100", "50", "10");
        // No reply has been arranged yet, so a wait here would have nothing to end it. That the
        // click returns shows that remaining on course doesn't wait.
        f.clickBeginWork();
        QCOMPARE(f.window->txtDirection->text(), QString("Remain Course:0"));
        QCOMPARE(f.window->backColor(), kPurple);
        // A turn after it: the link keeps the order, so its command is the
        // first the controller sees when the first cycle sent nothing.
        f.controller.setAutoReply("OK");
        f.addBlockFrame(20);
        f.clickBeginWork();
        QCOMPARE(f.controller.received(), QByteArray("*ROBOT*TL1"));
    }

    void a_reply_in_two_pieces_logs_two_lines_and_the_last_is_selected()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");  // nothing matches: Turn Left:-10
        // The second piece goes out only after the first is in the log. Sent back to back, the two
        // could arrive as one chunk of the TCP stream and be logged as one line.
        WhenThen([&] { return f.controller.commands() == 1; }, [&] { f.controller.send("first"); });
        WhenThen([&] { return f.window->List1->count() == 1; },
                 [&] { f.controller.send("second"); });
        f.clickBeginWork();
        // The first piece already ends the wait, so the click can return before the second has
        // arrived.
        QTRY_COMPARE(f.log(), (QStringList{"arriv first", "arriv second"}));
        QCOMPARE(f.window->List1->currentRow(), 1);
    }

    void data_before_a_wait_does_not_end_it()
    {
        WindowFixture f;
        f.controller.send("early");
        QTRY_COMPARE(f.log(), QStringList{"arriv early"});
        // Data outside a wait sets the flag too. The next cycle therefore has to clear it before
        // it waits, or this old arrival would pass for the reply.
        QCOMPARE(f.window->ReplyReceived, frmProcess::True);

        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        bool waitingWhenTheCommandCame = false;
        WhenThen([&] { return f.controller.commands() == 1; },
                 [&] {
                     // txtTime is filled when a cycle completes, so an empty field here means that
                     // the early data didn't end this one. If the click returned without waiting,
                     // this action wouldn't have run and the flag would stay false.
                     waitingWhenTheCommandCame = f.window->txtTime->text().isEmpty();
                     f.controller.send("reply");
                 });
        f.clickBeginWork();
        QVERIFY(waitingWhenTheCommandCame);
        QCOMPARE(f.log(), (QStringList{"arriv early", "arriv reply"}));
    }

    void one_arrival_ends_nested_waits()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        int cyclesStarted = 0;
        WhenThen([&] { return f.controller.commands() == 1; },
                 [&] {
                     // This runs inside the first cycle's wait, so the click below starts a second
                     // cycle on top of it. The reply is sent only at the second command, when both
                     // cycles have sent theirs.
                     ++cyclesStarted;
                     // A second cycle inside the first one's wait; it sends and waits too.
                     WhenThen([&] { return f.controller.commands() == 2; },
                              [&] { f.controller.send("one"); });
                     f.clickBeginWork();
                 });
        f.clickBeginWork();
        QCOMPARE(cyclesStarted, 1);
        QCOMPARE(f.controller.received(), QByteArray("*ROBOT*TL1*ROBOT*TL1"));
        // One log line for two commands: the single arrival ended the inner wait and then the
        // outer one, since the outer click has returned.
        QCOMPARE(f.log(), QStringList{"arriv one"});
        QVERIFY(f.window->txtTime->text().endsWith(" sec."));
    }

    void re_connect_opens_a_new_connection_to_the_same_controller()
    {
        WindowFixture f;
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
        // Painted over so that the green awaited below can come only from the new connection, not
        // from the first.
        f.window->setBackColor(kPurple);
        QTest::mouseClick(f.window->cmdReCon, Qt::LeftButton);
        QTRY_COMPARE(f.controller.connections(), 2);
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
        // The host given at start-up is used again.
        QCOMPARE(f.prompts.size(), 1);  // no second prompt
    }

    void re_connect_during_a_wait_and_data_on_the_new_link_end_it()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        WhenThen([&] { return f.controller.commands() == 1; },
                 [&] { QTest::mouseClick(f.window->cmdReCon, Qt::LeftButton); });
        // Two connections counted are not enough: the controller must also hold the new client
        // before it can send to it. The wait has to outlast the loss of the old link, as the reply
        // comes over the new one.
        WhenThen([&] { return f.controller.connections() == 2 && f.controller.hasClient(); },
                 [&] { f.controller.send("after"); });
        f.clickBeginWork();
        QCOMPARE(f.log(), QStringList{"arriv after"});
    }

    void re_connect_when_the_link_never_came_up_starts_a_fresh_attempt()
    {
        // Start-up has begun a connection attempt, but the fixture doesn't wait for it, so
        // Re-Connect is pressed without the link having been seen up.
        WindowFixture f(WindowLink().withoutWaiting());
        f.controller.dropClient();
        StderrCapture errors;
        QTest::mouseClick(f.window->cmdReCon, Qt::LeftButton);
        // The second click follows at once, when the first one's attempt may still be under way.
        // Giving that up for another must not be reported as an error.
        QTest::mouseClick(f.window->cmdReCon, Qt::LeftButton);
        QTRY_VERIFY(f.controller.hasClient());
        QVERIFY(errors.text().isEmpty());
    }

    void a_send_on_a_link_that_is_down_ends_the_cycle_with_a_message()
    {
        WindowFixture f;
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
        StderrCapture errors;
        f.controller.dropClient();
        // Waits until the window itself has noticed the loss and reported it. Only then is the
        // link surely down for the send below.
        QTRY_COMPARE(errors.lines().size(), 1);
        QCOMPARE(Lacking(errors.lines()[0], "zentrik: robot link", {"closed the connection"},
                         "Re-Connect"),
                 QString());
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        f.setTarget("255", "255", "255", "0");
        f.clickBeginWork();  // returns at once: no wait begins
        QCOMPARE(errors.lines().size(), 2);
        const QString endpoint = QString("127.0.0.1:%1").arg(f.controller.port());
        QCOMPARE(Lacking(errors.lines()[1], "zentrik: Begin Work",
                         {"send data", endpoint, "closed the connection"}, "Re-Connect"),
                 QString());
        // Shows where the cycle broke off: the direction is written before the send, while the
        // time and the turn's light green come after it. So txtTime stays empty and the window
        // keeps the colour of the earlier connection.
        QCOMPARE(f.window->txtDirection->text(), QString("Turn Left:-10"));
        QVERIFY(f.window->txtTime->text().isEmpty());
        QCOMPARE(f.window->backColor(), kConnectedGreen);
    }

    void a_bad_target_field_is_marked_and_the_cycle_skipped_until_mended()
    {
        WindowFixture f;
        f.controller.setAutoReply("OK");
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        // A stray point on the picture, there to show whether the skipped cycle still clears it.
        f.window->Picture1->surface().setPoint(5, 5, {9, 9, 9});
        f.setTarget("0", "abc", "0", "15");
        {
            // The inner scope gives std::cerr back its own buffer before the mended cycle runs.
            StderrCapture errors;
            f.clickBeginWork();
            QCOMPARE(errors.lines().size(), 1);
            QCOMPARE(Lacking(errors.lines()[0], "zentrik: Begin Work",
                             {"GREEN", "\"abc\"", "whole number"}),
                     QString());
        }
        QVERIFY(f.window->GREEN->property("invalid").toBool());
        QVERIFY(!f.window->RED->property("invalid").toBool());
        // The point is gone though the cycle was skipped: Picture1 is cleared before the bad field
        // ends the cycle. The empty txtDirection shows that no direction was worked out.
        QCOMPARE(f.window->Picture1->surface().colourAt(5, 5),
                 f.window->Picture1->surface().background().packed());
        QVERIFY(f.window->txtDirection->text().isEmpty());

        // The target is now 0, 0, 0 with a tolerance of 15, which the black frame matches
        // throughout. The cycle still ends in a turn, and the automatic reply ends its wait.
        f.window->GREEN->setText("0");
        f.clickBeginWork();
        QVERIFY(!f.window->GREEN->property("invalid").toBool());
        // The mended cycle's turn, answered, is all the controller has seen:
        // the skipped cycle sent nothing before it.
        QCOMPARE(f.controller.received(), QByteArray("*ROBOT*TL1"));
    }

    // The window is closed at the second command, so two waits, one inside the other, must both
    // end with no reply ever sent.
    void closing_the_window_during_a_wait_ends_the_cycle_cleanly()
    {
        WindowFixture f;
        f.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        WhenThen([&] { return f.controller.commands() == 1; },
                 [&] {
                     WhenThen([&] { return f.controller.commands() == 2; },
                              [&] { f.window->close(); });
                     f.clickBeginWork();  // a nested cycle waits too
                 });
        StderrCapture errors;
        f.clickBeginWork();  // returns: no wait keeps running
        QVERIFY(!f.window->isVisible());
        // Neither cycle ran to its end, as that would have filled in the time. The error text must
        // be empty too: closing the window is not a failure to report.
        QVERIFY(f.window->txtTime->text().isEmpty());
        QVERIFY(f.window->Timer1->isActive() == false);
        QVERIFY(errors.text().isEmpty());
    }

    void the_host_prompt_offers_localhost_and_the_site_address_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("host");
        const QString offered = QString("localhost ") + build::kControllerAddress;
        // An emptied answer and a cancelled prompt both fall back to localhost, the latter
        // whatever was typed. An accepted answer is used whole: the offered text, space included,
        // becomes the host.
        QTest::newRow("emptied") << "" << false << "localhost";
        QTest::newRow("cancelled") << "10.1.1.1" << true << "localhost";
        QTest::newRow("accepted unchanged") << offered << false << offered;
    }
    void the_host_prompt_offers_localhost_and_the_site_address()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, host);
        FrameCamera camera;
        frmProcess::Options options;
        // Unlike in WindowFixture, inputBox is left unset, so the window's real input dialog opens
        // and can be examined.
        options.controllerPort = 9;  // nothing is meant to answer here
        frmProcess window(camera, nullptr, options);
        QString label, title, offered;
        // Has to be registered before Form_Load, which doesn't return until the modal dialog is
        // closed. The condition holds once the cast gives a non-null pointer, so the action can
        // use the dialog without a check.
        WhenThen([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); },
                 [&] {
                     auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                     label = dialog->labelText();
                     title = dialog->windowTitle();
                     offered = dialog->textValue();
                     dialog->setTextValue(typed);
                     cancel ? dialog->reject() : dialog->accept();
                 });
        // Start-up is Ready for the cancelled row as well: declining the prompt doesn't abort it.
        QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
        QCOMPARE(label, QString("Enter the remote host IP address"));
        QCOMPARE(title, QString("IP Address"));
        QCOMPARE(offered, QString("localhost ") + build::kControllerAddress);
        QCOMPARE(QString::fromStdString(window.Winsock1->remoteHost()), host);
        QCOMPARE(window.Winsock1->remotePort(), 9);
        // Still the start-up colour, since no connection has come up to turn the window green.
        QCOMPARE(window.backColor(), kStartupRed);
    }
};

// QTEST_MAIN also creates the application object, which must exist before a test makes its first
// widget.
QTEST_MAIN(LinkWindowTest)
#include "tst_link_window.moc"
