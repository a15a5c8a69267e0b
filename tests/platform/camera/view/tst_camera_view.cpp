// The camera's own live view: it shows a live source's frames as they come,
// without any grab, and a recording's frames as the grabs take them; scaled
// with the aspect kept; shown and hidden by setVisible(); made only on demand.
// Its cost: one conversion per repaint, to the size it is painted at, and
// none while it is off screen.

#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "platform/camera/OpenCvCameraControl.h"
#include "platform/camera/view/CameraView.h"
#include "platform/camera/view/LiveFeed.h"
#include "tests/platform/camera/MjpegServer.h"
#include "tests/platform/camera/TestPictures.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// The tests below hard-code what follows from this size: a 4:3 picture is limited by the width,
// 168 * 3 / 4 = 126 rows, and the 22 rows left over split into two bands of 11. Change either
// constant and the literal 126 and 11 in PictureMismatch() and in the tests have to change with
// it.
constexpr int kViewWidth = 168;
constexpr int kViewHeight = 148;
// An upper bound only: the waits that use it return as soon as their condition holds, so just a
// failing run takes this long.
constexpr int kSafetyTimeoutMs = 30000;

// `at` in the view's own pixels; its grab is in the device's.
Bgr ShownAt(QWidget* view, QPoint at)
{
    // The grab makes the widget paint on the spot, even when it was never shown, so each call
    // reads a fresh rendering. At a pixel ratio of 2 the point (84, 74) is read at (168, 148).
    const QImage image = view->grab().toImage();
    const QColor colour = image.pixelColor((QPointF(at) * image.devicePixelRatio()).toPoint());
    return {std::uint8_t(colour.blue()), std::uint8_t(colour.green()), std::uint8_t(colour.red())};
}

// The centre lies inside the picture whatever its aspect, so the bands can't be hit. The tolerance
// is per use: 40 for JPEG frames from the stream, 2 for frames from PNG files.
bool ShowsAtCentre(QWidget* view, Bgr colour, int tolerance)
{
    return Near(ShownAt(view, {kViewWidth / 2, kViewHeight / 2}), colour, tolerance);
}

// A feed of made-up 4:3 pictures that counts the conversions asked of it:
// a checkerboard of one-pixel squares, dark squares numbered by the
// conversion (their blue value), at the size the box asks for. Once `lost`,
// it has no newest frame, but can still convert the last one again.
struct CountingFeed {
    LiveFeed feed;
    // Goes up only when the newest frame is converted. Converting the last one again keeps the
    // number, so the repeated picture is identical to the first, pixel for pixel.
    int conversions = 0;
    QSize box;
    QSize shape{160, 120};  // of the frames, whose aspect the picture keeps
    bool lost = false;
    // The shape at the last conversion of a newest frame. A test may change `shape` before that
    // frame is announced, and a repaint in between must still get the old picture.
    QSize lastShape;

    CountingFeed()
    {
        // The lambda captures `this`, so the struct has to stay where it was built; a copy's feed
        // would still count into the original.
        feed.setPictureSource([this](QSize asked, LiveFeed::Frame which, LiveFeed::Picture& picture,
                                     const LiveFeed::Rows* rows) {
            if (which == LiveFeed::Frame::Newest) {
                // Leaves the count, the box and the last shape alone, so a request for the last
                // frame made afterwards still draws what was drawn before.
                if (lost) {
                    return LiveFeed::Landed::Nowhere;
                }
                ++conversions;
                box = asked;
                lastShape = shape;
            }
            // 160 x 120 asked into 168 x 148 gives 168 x 126; 160 x 90 gives 168 x 94, the half
            // row being cut off.
            const QSize size = lastShape.scaled(asked, Qt::KeepAspectRatio);
            // The caller's rows are used only when they fit the picture exactly. At any other size
            // the pixels go into `picture`, and the return value tells the caller which of the two
            // was filled.
            const bool intoRows = rows && rows->size == size;
            if (!intoRows) {
                picture.width = size.width();
                picture.height = size.height();
                picture.pixels.assign(std::size_t(size.width()) * std::size_t(size.height()), 0);
            }
            // The stride counts pixels, not bytes, and may exceed the picture's width when the
            // rows lie inside a larger image. The fallback takes its pointer after assign() above,
            // which may move the buffer.
            const LiveFeed::Rows target =
                intoRows ? *rows : LiveFeed::Rows{size, picture.pixels.data(), size.width()};
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    target.first[y * target.stride + x] = Square(x, y, conversions);
                }
            }
            return intoRows ? LiveFeed::Landed::InRows : LiveFeed::Landed::InPicture;
        });
    }

    static std::uint32_t Square(int x, int y, int conversion)
    {
        // Conversion 5 paints its dark squares 0xFF000005. The light squares look the same in
        // every conversion, so only a dark one, where x + y is odd, tells two pictures apart.
        return (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u | std::uint32_t(conversion);
    }
};

// The offscreen platform's copy of the screen is read in the window's own
// pixels.
constexpr const char* kOnePixelAPixel = "reads the screen at one pixel a pixel";

// What the window shows on screen: its backing store, as the offscreen
// platform keeps it.
QImage OnScreen(QWidget& window)
{
    QImage image = window.screen()->grabWindow(window.winId()).toImage();
    // In this format pixel() gives 0xFFrrggbb with full alpha, so the values compare directly with
    // those of Square().
    return image.convertToFormat(QImage::Format_RGB32);
}

// Where `image` does not show conversion `conversion`'s 168 x 126 picture
// with its top left corner at `corner`; empty where it does.
QString PictureMismatch(const QImage& image, QPoint corner, int conversion)
{
    // Only the picture's own rows are checked; the bands are left to the caller. The first wrong
    // pixel ends the search.
    for (int y = 0; y < 126; ++y) {
        for (int x = 0; x < kViewWidth; ++x) {
            // Coordinates count from the picture's corner, not the image's, so a picture shifted
            // by a single row or column swaps light and dark and is caught.
            const std::uint32_t expected = CountingFeed::Square(x, y, conversion);
            const std::uint32_t shown = image.pixel(corner.x() + x, corner.y() + y);
            if (shown != expected) {
                return QString("(%1, %2) shows %3, not %4")
                    .arg(corner.x() + x)
                    .arg(corner.y() + y)
                    .arg(shown, 8, 16)
                    .arg(expected, 8, 16);
            }
        }
    }
    return {};
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;

    // Counting starts here: paints from before the filter was installed, such as the window's
    // first one, are not included.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // False passes the event on, so the widget still paints as it would without the counter.
        return false;
    }
};

// A window holding one view in the place the real window gives it.
struct ViewInWindow {
    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the view in it go while the feed the view was given still exists.
    CountingFeed source;
    QWidget window;
    // Owned by the window as its child, hence the plain pointer.
    CameraView* view = new CameraView(source.feed, &window);

    ViewInWindow()
    {
        // The view fills the window from its top left corner, so a position in OnScreen()'s image
        // is the same position in the view.
        view->setGeometry(0, 0, kViewWidth, kViewHeight);
        window.resize(kViewWidth, kViewHeight);
    }

    // Shows the window and waits for its first picture, which the first
    // repaint asks for; false when it never came.
    bool showWithAPicture()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        const bool painted =
            QTest::qWaitFor([this] { return source.conversions > 0; }, kSafetyTimeoutMs);
        // Handles what is still queued after the first picture, so that a test reads its starting
        // count from a settled view.
        QCoreApplication::processEvents();
        return painted;
    }
};

}  // namespace

class CameraViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // A failure here makes QtTest skip all the tests, which is right as several need the folder
    // for their recordings.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void the_view_follows_a_stream_without_grabs_and_keeps_the_aspect()
    {
        MjpegServer server(MjpegServer::ofColour({0, 255, 0}));
        OpenCvCameraControl camera(CameraSource::parse(server.url().toStdString()));
        QVERIFY(camera.open() != 0);
        QWidget* view = camera.liveView();
        QVERIFY(view);
        QCOMPARE(camera.liveView(), view);  // made once
        view->resize(kViewWidth, kViewHeight);

        // The macro evaluates the expression anew at each try, so each try grabs the view again
        // until the stream's colour has arrived. No Grab(camera) is called anywhere in this test.
        QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, {0, 255, 0}, 40), kSafetyTimeoutMs);
        server.setColour({255, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, {255, 0, 0}, 40), kSafetyTimeoutMs);

        // 160 x 120 in 168 x 148 is 168 x 126: black bands of 11 rows above and below.
        QCOMPARE(ShownAt(view, {kViewWidth / 2, 4}), (Bgr{0, 0, 0}));
        QCOMPARE(ShownAt(view, {kViewWidth / 2, kViewHeight - 4}), (Bgr{0, 0, 0}));
        // Row 16 is five rows below the picture's top edge at row 11, and column 2 is almost at
        // the left edge: the picture fills the full width, with bands only above and below.
        QVERIFY(Near(ShownAt(view, {2, 16}), {255, 0, 0}, 40));
    }

    void the_view_of_a_recording_shows_the_frame_each_grab_took()
    {
        const QString folder = dir_.filePath("seq");
        QDir().mkpath(folder);
        const Bgr colours[] = {{0, 0, 200}, {0, 200, 0}, {200, 0, 0}};
        // Writes 0.png, 1.png and 2.png, which the "%d.png" source reads as consecutive frames.
        for (int i = 0; i < 3; ++i) {
            WritePng(folder + QString("/%1.png").arg(i), TestImage::uniform(160, 120, colours[i]));
        }
        OpenCvCameraControl camera(CameraSource::parse((folder + "/%d.png").toStdString()));
        QVERIFY(camera.open() != 0);
        QWidget* view = camera.liveView();
        view->resize(kViewWidth, kViewHeight);
        for (const Bgr& colour : colours) {
            // Each grab moves the recording on by one frame, so the colours have to appear in the
            // order they were written.
            QVERIFY(!Grab(camera).empty());
            QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, colour, 2), kSafetyTimeoutMs);
        }
    }

    void the_frame_last_shown_converts_again_after_newer_ones_came()
    {
        const QString folder = dir_.filePath("again");
        QDir().mkpath(folder);
        const Bgr colours[] = {{0, 0, 200}, {0, 200, 0}};
        for (int i = 0; i < 2; ++i) {
            WritePng(folder + QString("/%1.png").arg(i), TestImage::uniform(160, 120, colours[i]));
        }
        OpenCvCameraControl camera(CameraSource::parse((folder + "/%d.png").toStdString()));
        QVERIFY(camera.open() != 0);
        LiveFeed& feed = camera.liveFeed();
        LiveFeed::Picture picture;
        QVERIFY(!feed.again({168, 148}, picture));  // nothing converted yet

        QVERIFY(!Grab(camera).empty());
        QCOMPARE(feed.latest({168, 148}, picture), LiveFeed::Landed::InPicture);
        // A copy, because the latest() further down writes into `picture` again.
        const LiveFeed::Picture first = picture;
        QVERIFY(!Grab(camera).empty());  // a newer frame, not converted

        LiveFeed::Picture again;
        // Has to give the frame that was converted, not the one grabbed since; the comparison with
        // the saved pixels tells them apart, as the two frames differ in colour.
        QVERIFY(feed.again({168, 148}, again));
        QCOMPARE(again.pixels, first.pixels);
        QCOMPARE(feed.latest({168, 148}, picture), LiveFeed::Landed::InPicture);
        QVERIFY(picture.pixels != first.pixels);
    }

    void set_visible_shows_and_hides_the_view_once_made()
    {
        // The source is never opened: showing and hiding must work without one.
        OpenCvCameraControl camera(CameraSource::parse(dir_.filePath("absent.avi").toStdString()));
        // Without a view nothing appears: no window pops up.
        camera.setVisible(true);
        camera.setVisible(false);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());

        QWidget window;
        QWidget* view = camera.liveView();
        // Without a parent the view would be a window of its own if shown, so it must stay hidden
        // until it is placed.
        QVERIFY(!view->parent());
        QVERIFY(view->isHidden());  // the last request was to hide it
        view->setParent(&window);
        window.show();
        // The window is already on screen, so the view's own visibility alone decides what
        // isVisible() returns.
        camera.setVisible(true);
        QVERIFY(view->isVisible());
        camera.setVisible(false);
        QVERIFY(!view->isVisible());
    }

    void a_reparented_view_outlives_its_control()
    {
        // Outside the inner block, so that it outlives the control and can keep the view alive.
        QWidget window;
        // Turns null by itself when the widget is deleted, which is how the test can tell whether
        // the view survived.
        QPointer<QWidget> view;
        {
            OpenCvCameraControl camera(
                CameraSource::parse(dir_.filePath("absent.avi").toStdString()));
            view = camera.liveView();
            view->setParent(&window);
        }
        QVERIFY(view);
        view->resize(kViewWidth, kViewHeight);
        // Painting must still work after the control is gone; with no picture to show, the view is
        // black.
        QCOMPARE(ShownAt(view, {kViewWidth / 2, kViewHeight / 2}), (Bgr{0, 0, 0}));
    }

    void the_view_paints_the_picture_made_for_its_size_pixel_for_pixel()
    {
        ViewInWindow shown;
        QVERIFY(shown.showWithAPicture());
        const qreal ratio = shown.view->devicePixelRatioF();
        // The view asks for device pixels, not its logical size: at a ratio of 2 the box is 336 x
        // 296.
        QCOMPARE(shown.source.box, (QSizeF(kViewWidth, kViewHeight) * ratio).toSize());

        // 168 x 126, with black bands of 11 rows above and below; any
        // scaling would blur the one-pixel squares.
        const int conversion = shown.source.conversions;
        QImage image = shown.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        // At a ratio of 2 the band is 22 rows and the picture covers rows 22 to 273 of the 296.
        const int top = int(11 * ratio);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool inPicture = y >= top && y < top + int(126 * ratio);
                const std::uint32_t expected =
                    inPicture ? CountingFeed::Square(x, y - top, conversion) : 0xFF000000u;
                if (image.pixel(x, y) != expected) {
                    QFAIL(qPrintable(QString("(%1, %2) shows %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(image.pixel(x, y), 8, 16)
                                         .arg(expected, 8, 16)));
                }
            }
        }
    }

    void a_new_frame_goes_straight_to_the_screen_and_a_repaint_keeps_it_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("frames flowing") << false;
        QTest::newRow("the source lost since") << true;
    }

    void a_new_frame_goes_straight_to_the_screen_and_a_repaint_keeps_it()
    {
        QFETCH(bool, lost);
        ViewInWindow shown;
        QVERIFY(shown.showWithAPicture());
        // OnScreen() and the literal positions below assume one device pixel per logical pixel, so
        // another ratio skips the test rather than failing it.
        if (!qFuzzyCompare(shown.view->devicePixelRatioF(), 1.0)) {
            QSKIP(kOnePixelAPixel);
        }
        PaintCounter counter(shown.view);
        const int before = shown.source.conversions;
        QTest::qWait(50);  // past the screen's next refresh
        shown.source.feed.pictureArrived();
        QTRY_COMPARE_WITH_TIMEOUT(shown.source.conversions, before + 1, kSafetyTimeoutMs);
        // The conversion happened without a paint event: the new frame was put on the window's
        // surface directly, not through a repaint.
        QCOMPARE(counter.paints, 0);

        const QImage screen = OnScreen(shown.window);
        QString mismatch = PictureMismatch(screen, {0, 11}, before + 1);
        QVERIFY2(mismatch.isEmpty(), qPrintable("on screen " + mismatch));
        QCOMPARE(screen.pixel(kViewWidth / 2, 4), 0xFF000000u);  // the bands stay

        // Qt's own repaint (an expose, a grab) paints what the screen shows,
        // not the picture from before.
        shown.source.lost = lost;
        const QImage grabbed = shown.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        mismatch = PictureMismatch(grabbed, {0, 11}, before + 1);
        QVERIFY2(mismatch.isEmpty(), qPrintable("grabbed " + mismatch));
        // With frames flowing, a grab that asked for the newest one would have raised this count.
        QCOMPARE(shown.source.conversions, before + 1);
    }

    void a_widget_above_the_view_keeps_what_it_shows()
    {
        ViewInWindow shown;
        // A sibling of the view, not its child, stacked on top of it by raise(); a direct write to
        // the window's surface could paint over it.
        auto* above = new QWidget(&shown.window);
        above->setGeometry(40, 40, 50, 50);
        above->setAutoFillBackground(true);
        QPalette red = above->palette();
        red.setColor(QPalette::Window, Qt::red);
        above->setPalette(red);
        above->raise();
        QVERIFY(shown.showWithAPicture());
        if (!qFuzzyCompare(shown.view->devicePixelRatioF(), 1.0)) {
            QSKIP(kOnePixelAPixel);
        }
        const int before = shown.source.conversions;
        QTest::qWait(50);
        shown.source.feed.pictureArrived();
        QTRY_COMPARE_WITH_TIMEOUT(shown.source.conversions, before + 1, kSafetyTimeoutMs);
        QCoreApplication::processEvents();

        const QImage screen = OnScreen(shown.window);
        QCOMPARE(screen.pixel(60, 60), 0xFFFF0000u);
        // The widget covers 40 to 89 both ways, so this point is beside it. Row 100 less the band
        // of 11 is the picture's row 89, and 20 + 89 is odd: a dark square, which proves that the
        // new frame was drawn.
        QCOMPARE(screen.pixel(20, 100), CountingFeed::Square(20, 89, before + 1));
    }

    void a_frame_of_another_shape_moves_the_bands_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        // The wider picture is 94 rows high instead of 126, so rows the old one covered must turn
        // black; in the other row of data the new picture must cover old bands.
        QTest::newRow("to a wider frame") << QSize(160, 120) << QSize(160, 90);
        QTest::newRow("to a taller frame") << QSize(160, 90) << QSize(160, 120);
    }

    void a_frame_of_another_shape_moves_the_bands()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        ViewInWindow shown;
        shown.source.shape = from;
        QVERIFY(shown.showWithAPicture());
        if (!qFuzzyCompare(shown.view->devicePixelRatioF(), 1.0)) {
            QSKIP(kOnePixelAPixel);
        }
        const int before = shown.source.conversions;
        // The frame isn't announced yet, so any repaint during the wait below still has to show
        // the old shape.
        shown.source.shape = to;
        QTest::qWait(50);
        shown.source.feed.pictureArrived();
        QTRY_COMPARE_WITH_TIMEOUT(shown.source.conversions, before + 1, kSafetyTimeoutMs);
        QCoreApplication::processEvents();

        const QImage screen = OnScreen(shown.window);
        const QRect place = CameraView::pictureRect(to, {0, 0, kViewWidth, kViewHeight});
        for (int y = 0; y < kViewHeight; ++y) {
            // One column is enough, since the bands run the full width. Down column 1 light and
            // dark alternate, so a picture placed one row off fails.
            const std::uint32_t expected =
                place.contains(1, y) ? CountingFeed::Square(1, y - place.top(), before + 1)
                                     : 0xFF000000u;
            QVERIFY2(screen.pixel(1, y) == expected, qPrintable(QString("row %1 shows %2, not %3")
                                                                    .arg(y)
                                                                    .arg(screen.pixel(1, y), 8, 16)
                                                                    .arg(expected, 8, 16)));
        }
    }

    void frames_that_come_between_two_repaints_are_not_converted()
    {
        ViewInWindow shown;
        QVERIFY(shown.showWithAPicture());
        const int before = shown.source.conversions;

        // No events are handled inside the loop, so all ten arrivals are waiting when the view
        // next gets to act.
        for (int i = 0; i < 10; ++i) {
            shown.source.feed.pictureArrived();
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.source.conversions, before + 1, kSafetyTimeoutMs);
        // The wait above ends at the first conversion. Handling the remaining events and comparing
        // again catches a second one that comes late.
        QCoreApplication::processEvents();
        QCOMPARE(shown.source.conversions, before + 1);
    }

    void nothing_is_converted_while_the_view_is_off_screen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window minimised") << "minimised";
        QTest::newRow("window hidden") << "window hidden";
        QTest::newRow("view hidden") << "view hidden";
    }

    void nothing_is_converted_while_the_view_is_off_screen()
    {
        QFETCH(QString, how);
        ViewInWindow shown;
        QVERIFY(shown.showWithAPicture());
        const int before = shown.source.conversions;

        if (how == "minimised") {
            shown.window.showMinimized();
        } else if (how == "window hidden") {
            shown.window.hide();
        } else {
            shown.view->hide();
        }
        for (int i = 0; i < 5; ++i) {
            shown.source.feed.pictureArrived();
            // Gives the view the chance to react after each arrival; without it, the unchanged
            // count would prove nothing.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(shown.source.conversions, before);

        // Back on screen, the next frame is shown again.
        if (how == "view hidden") {
            // The window stayed on screen in this case, so there is no new exposure to wait for.
            shown.view->show();
        } else {
            shown.window.showNormal();
            QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        }
        shown.source.feed.pictureArrived();
        // More than `before` rather than exactly one more, since coming back on screen may bring a
        // repaint that converts too.
        QTRY_VERIFY_WITH_TIMEOUT(shown.source.conversions > before, kSafetyTimeoutMs);
    }

    void an_unplaced_view_goes_with_its_control()
    {
        QPointer<QWidget> view;
        {
            OpenCvCameraControl camera;
            view = camera.liveView();
        }
        // While the view has no parent the control owns it and deletes it;
        // a_reparented_view_outlives_its_control() covers the other case.
        QVERIFY(!view);
    }
};

// The tests create widgets, so this main sets up a full QApplication.
QTEST_MAIN(CameraViewTest)
#include "tst_camera_view.moc"
