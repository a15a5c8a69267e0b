// Start-up as the camera, the controller and the operator see it: the order
// of the steps, the window's controls and their first state, the placement,
// and the end of the program when there is no camera.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include "platform/qt/QtSocketControl.h"
#include "tests/window/WindowFixture.h"
#include "window/PictureBox.h"

using namespace zentrik;
using namespace zentrik::testing;

// Builds frmProcess on a FrameCamera, which records the calls made to it and answers with preset
// results, and checks what the constructor alone sets up and what Form_Load then does. The tests
// of layout, fonts and tab order stop at the constructor. Those of start-up either call Form_Load
// themselves, with the host prompt, port and screen width replaced through Options, or use
// WindowFixture, which also brings a controller to connect to.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void start_up_prepares_the_camera_then_asks_for_the_host_then_sets_exposure_and_gain()
    {
        WindowFixture f(WindowLink().withoutWaiting());
        // The whole list is compared, so an extra, absent or swapped call fails. The host prompt
        // is logged among the camera calls, which pins its place: after setting 24 and before
        // exposure (8) and gain (23).
        const std::vector<std::string> expected{
            "registrySetup(ULMA_TRAVOK,HKEY_LOCAL_MACHINE\\Software\\ULMA_TRAVOK\\CAM_TRAVOK,0)",
            "registrySetup(,HKEY_CURRENT_USER\\Software\\Logitech\\Sample1,0)",
            "open()",
            "setProperty47(1)",
            "setVisible(true)",
            "operation25(3,0,0)",
            "operation25(4,0,0)",
            "operation25(5,0,0)",
            "pictureFormat(160,120,24,0)",
            "setting(22,0)",
            "setting(24,0)",
            "host prompt",
            "setting(8,128)",
            "setting(23,128)",
        };
        QCOMPARE(f.camera.calls, expected);
        // No event has been handled since the connection request: still red.
        QCOMPARE(f.window->backColor(), kStartupRed);
        // QTRY_VERIFY runs the event loop while it waits, and that lets the connection complete;
        // the change from red to green can only be seen from here on.
        QTRY_VERIFY(f.controller.hasClient());
        QTRY_COMPARE(f.window->backColor(), kConnectedGreen);
    }

    // With settingResult 0 each setting call reports failure, yet Form_Load must still return
    // Ready and leave the start-up colour alone.
    void refused_settings_change_nothing()
    {
        FrameCamera camera;
        camera.settingResult = 0;
        frmProcess::Options options;
        // The generic parameter pack takes whatever arguments the prompt is called with; the test
        // needs just the answer.
        options.inputBox = [](auto&&...) { return std::string("127.0.0.1"); };
        options.controllerPort = 9;
        frmProcess window(camera, nullptr, options);
        QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
        QCOMPARE(window.backColor(), kStartupRed);
    }

    void without_a_camera_only_the_message_box_shows()
    {
        FrameCamera camera;
        camera.openResult = 0;
        frmProcess::Options options;
        // Set if the host prompt is ever called; it must stay false, since start-up has to end
        // before the prompt when the camera doesn't open.
        bool prompted = false;
        options.inputBox = [&](auto&&...) {
            prompted = true;
            return std::string();
        };
        frmProcess window(camera, nullptr, options);
        QString text, title;
        // Starts as an icon the box must not have, so the later check for NoIcon can't pass on a
        // value that was never filled in. The button count starts at 0 for the same reason.
        QMessageBox::Icon icon = QMessageBox::Critical;
        int buttons = 0;
        // Set up before Form_Load, because the box is modal and Form_Load does not return until it
        // is closed. The first function tells when the box is showing, the second reads it and
        // then closes it.
        WhenThen([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                 [&] {
                     auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                     text = box->text();
                     title = box->windowTitle();
                     icon = box->icon();
                     buttons = int(box->buttons().size());
                     // The click comes last: it closes the box, so everything to be checked has to
                     // be copied out before it.
                     box->button(QMessageBox::Ok)->click();
                 });
        QCOMPARE(window.Form_Load(), frmProcess::LoadResult::NoCamera);
        QCOMPARE(text, QString("Unable to connect to any QuickCam camera"));
        QCOMPARE(title, QString("Zentrik"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        QVERIFY(!prompted);
        // The failed open is the last thing asked of the camera: no property, format or setting
        // call may follow it.
        QCOMPARE(camera.calls.back(), std::string("open()"));
        QVERIFY(!window.isVisible());
    }

    void the_left_edge_moves_to_half_the_screen_width_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("left");
        QTest::newRow("1024 wide") << 1024 << 512;
        QTest::newRow("1280 wide") << 1280 << 640;
    }
    // Half the width is the window's x, not its centre: 1024 / 2 = 512 and 1280 / 2 = 640.
    void the_left_edge_moves_to_half_the_screen_width()
    {
        QFETCH(int, screenWidth);
        QFETCH(int, left);
        FrameCamera camera;
        frmProcess::Options options;
        // An empty host is enough here: Form_Load still returns Ready, and the placement doesn't
        // depend on a connection.
        options.inputBox = [](auto&&...) { return std::string(); };
        options.controllerPort = 9;
        // Supplies the width in place of the real screen's, so the result is the same on whatever
        // machine runs the test.
        options.screenWidth = [screenWidth] { return screenWidth; };
        frmProcess window(camera, nullptr, options);
        // Read before Form_Load, to show that start-up moves the window sideways and leaves its
        // top where it was.
        const int top = window.y();
        QCOMPARE(window.Form_Load(), frmProcess::LoadResult::Ready);
        QCOMPARE(window.x(), left);
        QCOMPARE(window.y(), top);
    }

    void after_start_up_the_fields_read_outs_and_timer_are_as_designed()
    {
        WindowFixture f(WindowLink().withoutWaiting());
        frmProcess& w = *f.window;
        QCOMPARE(w.windowTitle(), QString("Zentrik"));
        QCOMPARE(w.size(), QSize(672, 404));
        for (QLineEdit* colour : {w.RED, w.GREEN, w.BLUE}) {
            QCOMPARE(colour->text(), QString("0"));
        }
        QCOMPARE(w.BUF->text(), QString("15"));
        QVERIFY(w.txtDirection->text().isEmpty());
        QVERIFY(w.txtTime->text().isEmpty());
        QCOMPARE(w.List1->count(), 0);
        // The timer has its interval of 800 ms but must not run yet; start-up alone begins no
        // cycles.
        QVERIFY(!w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 800);
        QCOMPARE(w.ReplyReceived, frmProcess::False);
        QCOMPARE(w.TimerStopped, frmProcess::False);
        // Exposure and gain are compared with each other, not with fixed numbers: both sliders
        // must start at the same position and share one range.
        QCOMPARE(w.txtExp->value(), w.txtGain->value());
        QCOMPARE(w.txtExp->minimum(), w.txtGain->minimum());
        QCOMPARE(w.txtExp->maximum(), w.txtGain->maximum());
        // The range must fit a signed 16-bit integer, because ToInteger16 in the camera wrappers
        // throws std::overflow_error for anything outside it.
        QVERIFY(w.txtExp->minimum() >= -32768 && w.txtExp->maximum() <= 32767);
    }

    void controls_stand_where_the_layout_puts_them_data()
    {
        QTest::addColumn<QString>("name");
        // Rectangles are in the coordinates of each control's parent, so controls in different
        // frames can have the same corner, as txtDirection and Label5 do at (16, 48).
        QTest::addColumn<QRect>("place");
        // The caption is a button's or label's text, a group box's title or a line edit's content.
        // For other kinds of control it is left empty and not compared.
        QTest::addColumn<QString>("caption");
        QTest::newRow("Picture1") << "Picture1" << QRect(0, 0, 160, 120) << "";
        QTest::newRow("Picture2") << "Picture2" << QRect(0, 128, 160, 120) << "";
        QTest::newRow("QuickCam") << "QuickCam" << QRect(168, 0, 168, 148) << "";
        QTest::newRow("cmdBegin") << "cmdBegin" << QRect(168, 256, 81, 41) << "Begin Work";
        QTest::newRow("cmdTimer") << "cmdTimer" << QRect(168, 296, 41, 41) << "Begin Timer";
        QTest::newRow("cmdNoTimer") << "cmdNoTimer" << QRect(208, 296, 41, 41) << "End Timer";
        QTest::newRow("cmdReCon") << "cmdReCon" << QRect(168, 336, 81, 41) << "Re-Connect";
        QTest::newRow("List1") << "List1" << QRect(496, 0, 177, 238) << "";
        QTest::newRow("Frame3") << "Frame3" << QRect(0, 264, 161, 129) << "Information";
        QTest::newRow("Label7") << "Label7" << QRect(16, 24, 121, 25) << "Direction:";
        QTest::newRow("txtDirection") << "txtDirection" << QRect(16, 48, 121, 25) << "";
        QTest::newRow("Label8") << "Label8" << QRect(16, 72, 121, 25) << "Elapsed Time:";
        QTest::newRow("txtTime") << "txtTime" << QRect(16, 96, 121, 25) << "";
        QTest::newRow("Frame2") << "Frame2" << QRect(256, 248, 265, 73) << "RGB Data";
        QTest::newRow("Label1") << "Label1" << QRect(16, 16, 49, 17) << "Red:";
        QTest::newRow("Label2") << "Label2" << QRect(72, 16, 49, 17) << "Green:";
        QTest::newRow("Label3") << "Label3" << QRect(128, 16, 49, 17) << "Blue:";
        QTest::newRow("Label4") << "Label4" << QRect(184, 16, 49, 17) << "+ / --";
        QTest::newRow("RED") << "RED" << QRect(16, 32, 49, 25) << "0";
        QTest::newRow("GREEN") << "GREEN" << QRect(72, 32, 49, 25) << "0";
        QTest::newRow("BLUE") << "BLUE" << QRect(128, 32, 49, 25) << "0";
        QTest::newRow("BUF") << "BUF" << QRect(184, 32, 49, 25) << "15";
        QTest::newRow("Frame1") << "Frame1" << QRect(256, 320, 265, 81) << "Video Controls";
        QTest::newRow("Label6") << "Label6" << QRect(8, 24, 49, 17) << "GAIN:";
        QTest::newRow("txtGain") << "txtGain" << QRect(56, 24, 193, 17) << "";
        QTest::newRow("Label5") << "Label5" << QRect(16, 48, 41, 17) << "EXP:";
        QTest::newRow("txtExp") << "txtExp" << QRect(56, 48, 193, 17) << "";
    }
    void controls_stand_where_the_layout_puts_them()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        FrameCamera camera;
        // Form_Load is not called: places and captions must be right as soon as the constructor
        // returns.
        frmProcess window(camera, nullptr);
        // Looks the control up by its object name and searches nested children too, so controls
        // inside a frame are found. Renaming an object breaks its row even if the member keeps its
        // name.
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), place);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), caption);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), caption);
        } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
            QCOMPARE(frame->title(), caption);
        } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(field->text(), caption);
        }
    }

    void fonts_and_alignment_follow_the_layout()
    {
        FrameCamera camera;
        frmProcess w(camera, nullptr);
        QCOMPARE(w.RED->font().pointSizeF(), 12.0);
        QCOMPARE(w.RED->alignment(), Qt::AlignCenter);
        QCOMPARE(w.Label7->font().pointSizeF(), 12.0);
        QCOMPARE(w.Frame1->font().pointSizeF(), 9.75);
        QCOMPARE(w.Label5->font().pointSizeF(), 9.75);
        // Tests the one flag with &, because the alignment may also hold a vertical flag, which
        // would make an exact comparison fail.
        QVERIFY(w.Label5->alignment() & Qt::AlignRight);
        QVERIFY(w.Label1->alignment() & Qt::AlignHCenter);
        QCOMPARE(w.txtExp->orientation(), Qt::Horizontal);
    }

    void tab_moves_through_the_controls_in_the_layout_order()
    {
        FrameCamera camera;
        frmProcess w(camera, nullptr);
        const QList<QWidget*> order{w.cmdBegin, w.Picture2, w.Picture1, w.cmdTimer, w.cmdNoTimer,
                                    w.cmdReCon, w.List1,    w.txtGain,  w.txtExp,   w.RED,
                                    w.GREEN,    w.BLUE,     w.BUF,      w.txtTime,  w.txtDirection};
        QWidget* at = w.cmdBegin;
        for (int i = 1; i < order.size(); ++i) {
            // The focus chain links all widgets of the window, including labels and frames that
            // Tab passes over, so the walk skips those without Qt::TabFocus. From cmdBegin the
            // first stop must be Picture2, then Picture1, and so on through the list.
            do {
                at = at->nextInFocusChain();
            } while (!(at->focusPolicy() & Qt::TabFocus));
            QCOMPARE(at, order[i]);
        }
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
