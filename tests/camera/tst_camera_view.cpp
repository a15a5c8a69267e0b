// The camera's own live view: it shows a live source's frames as they come,
// without any grab, and a recording's frames as the grabs take them; scaled
// with the aspect kept; shown and hidden by setVisible(); made only on demand.

#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "platform/opencv/OpenCvCameraControl.h"
#include "tests/camera/MjpegServer.h"
#include "tests/camera/TestPictures.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// Chosen to differ in aspect from the 160 x 120 pictures: the width allows a scale of 1.05 and the
// height 1.23, so the width decides and the spare height is left over.
constexpr int kViewWidth = 168;
constexpr int kViewHeight = 148;
// An upper limit for the polling checks, which go on as soon as they hold; the full time is spent
// only on a failure.
constexpr int kSafetyTimeoutMs = 30000;

// QWidget::grab() renders the widget into a pixmap, so the view can be read without being on
// screen.
Bgr ShownAt(QWidget* view, QPoint at)
{
    const QColor colour = view->grab().toImage().pixelColor(at);
    return {std::uint8_t(colour.blue()), std::uint8_t(colour.green()), std::uint8_t(colour.red())};
}

bool ShowsAtCentre(QWidget* view, Bgr colour, int tolerance)
{
    return Near(ShownAt(view, {kViewWidth / 2, kViewHeight / 2}), colour, tolerance);
}

}  // namespace

class CameraViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void the_view_follows_a_stream_without_grabs_and_keeps_the_aspect()
    {
        // Declared before the camera and so destroyed after it: the stream lasts as long as its
        // reader.
        MjpegServer server(MjpegServer::ofColour({0, 255, 0}));
        OpenCvCameraControl camera(CameraSource::parse(server.url().toStdString()));
        QVERIFY(camera.open() != 0);
        QWidget* view = camera.liveView();
        QVERIFY(view);
        QCOMPARE(camera.liveView(), view);  // made once
        view->resize(kViewWidth, kViewHeight);

        QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, {0, 255, 0}, 40), kSafetyTimeoutMs);
        // No grab stands between the two colours, so only the stream itself can have changed the
        // view. The wide tolerance of 40 allows for what JPEG does to a colour.
        server.setColour({255, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, {255, 0, 0}, 40), kSafetyTimeoutMs);

        // 160 x 120 in 168 x 148 is 168 x 126: black bands of 11 rows above and below.
        QCOMPARE(ShownAt(view, {kViewWidth / 2, 4}), (Bgr{0, 0, 0}));
        QCOMPARE(ShownAt(view, {kViewWidth / 2, kViewHeight - 4}), (Bgr{0, 0, 0}));
        // The picture covers rows 11 to 136, so row 16 is just inside it, and column 2 shows that
        // it reaches the left edge.
        QVERIFY(Near(ShownAt(view, {2, 16}), {255, 0, 0}, 40));
    }

    void the_view_of_a_recording_shows_the_frame_each_grab_took()
    {
        const QString folder = dir_.filePath("seq");
        QDir().mkpath(folder);
        const Bgr colours[] = {{0, 0, 200}, {0, 200, 0}, {200, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            // Numbered from 0 to match the %d in the source's pattern. PNG keeps colours exactly,
            // which is why a tolerance of 2 is enough below.
            WritePng(folder + QString("/%1.png").arg(i), TestImage::uniform(160, 120, colours[i]));
        }
        OpenCvCameraControl camera(CameraSource::parse((folder + "/%d.png").toStdString()));
        QVERIFY(camera.open() != 0);
        QWidget* view = camera.liveView();
        view->resize(kViewWidth, kViewHeight);
        // Each grab must move the view on by one frame; a view that ran ahead would show a later
        // colour and time out here.
        for (const Bgr& colour : colours) {
            QVERIFY(!Grab(camera).empty());
            QTRY_VERIFY_WITH_TIMEOUT(ShowsAtCentre(view, colour, 2), kSafetyTimeoutMs);
        }
    }

    void set_visible_shows_and_hides_the_view_once_made()
    {
        // The file is never written and open() is never called: making, showing and hiding the
        // view must work without a source.
        OpenCvCameraControl camera(CameraSource::parse(dir_.filePath("absent.avi").toStdString()));
        // Without a view nothing appears: no window pops up.
        camera.setVisible(true);
        camera.setVisible(false);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());

        QWidget window;
        QWidget* view = camera.liveView();
        QVERIFY(!view->parent());
        QVERIFY(view->isHidden());  // the last request was to hide it
        view->setParent(&window);
        // isVisible() holds only while the parent is shown too, so the window goes up before the
        // request being checked.
        window.show();
        camera.setVisible(true);
        QVERIFY(view->isVisible());
        camera.setVisible(false);
        QVERIFY(!view->isVisible());
    }

    void a_reparented_view_outlives_its_control()
    {
        QWidget window;
        // A QPointer turns null when its widget is deleted, which lets the test see who owned the
        // view. The window is declared outside the block, so as the parent it keeps the view alive
        // past the camera.
        QPointer<QWidget> view;
        {
            OpenCvCameraControl camera(
                CameraSource::parse(dir_.filePath("absent.avi").toStdString()));
            view = camera.liveView();
            view->setParent(&window);
        }
        QVERIFY(view);
        view->resize(kViewWidth, kViewHeight);
        // Painting must work with the control gone, and with no frame ever received the view is
        // black.
        QCOMPARE(ShownAt(view, {kViewWidth / 2, kViewHeight / 2}), (Bgr{0, 0, 0}));
    }

    void an_unplaced_view_goes_with_its_control()
    {
        QPointer<QWidget> view;
        {
            OpenCvCameraControl camera;
            view = camera.liveView();
        }
        // With no parent to own it, the view is deleted along with the control.
        QVERIFY(!view);
    }
};

QTEST_MAIN(CameraViewTest)
#include "tst_camera_view.moc"
