#include "platform/camera/view/CameraView.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <cstdint>

namespace zentrik {

namespace {

constexpr qreal kAssumedRefreshHz = 60;

}  // namespace

CameraView::CameraView(LiveFeed& feed, QWidget* parent) : QWidget(parent), feed_(&feed)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    nextRefresh_.setSingleShot(true);
    nextRefresh_.setTimerType(Qt::PreciseTimer);
    connect(&nextRefresh_, &QTimer::timeout, this, &CameraView::repaintWhenOnScreen);
    connect(&feed, &LiveFeed::frameReady, this, &CameraView::frameArrived);
    connect(&feed, &LiveFeed::shownChanged, this, &QWidget::setVisible);
    connect(&feed, &QObject::destroyed, this, [this] {
        picture_ = {};
        stale_ = false;
        update();
    });
    if (!feed.shown()) {
        hide();
    }
    feed.watch();
}

QRect CameraView::pictureRect(QSize picture, QRect area)
{
    const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
    QRect rect(QPoint(0, 0), fitted);
    rect.moveCenter(area.center());
    return rect;
}

bool CameraView::onScreen() const
{
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    return isVisible() && handle && handle->isExposed() && !top->isMinimized();
}

QSize CameraView::deviceSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

QRect CameraView::picturePlace() const
{
    if (picture_.empty()) {
        return rect();
    }
    const QSize made = (QSizeF(picture_.width, picture_.height) / devicePixelRatioF()).toSize();
    return pictureRect(made, rect());
}

void CameraView::frameArrived()
{
    newer_ = true;
    repaintWhenOnScreen();
}

void CameraView::repaintWhenOnScreen()
{
    // Off screen the frame waits: the repaint that puts the window back on
    // screen converts the newest one then.
    if (!newer_ || !onScreen() || nextRefresh_.isActive()) {
        return;
    }
    const qreal hz =
        screen() && screen()->refreshRate() > 0 ? screen()->refreshRate() : kAssumedRefreshHz;
    const auto refreshMs = qint64(1000 / hz);
    if (painted_.isValid() && painted_.elapsed() < refreshMs) {
        nextRefresh_.start(int(refreshMs - painted_.elapsed()));
        return;
    }
    showNewest();
}

void CameraView::showNewest()
{
    // Shown at once, not at the event loop's next turn: a frame costs one
    // pass of the loop, not two. The black bands stay as they are unless the
    // picture's size changes.
    const QRect place = picturePlace();
    if (deviceSize() != pictureBox_) {
        repaint();
        return;
    }
    // A widget above the view keeps what it shows: Qt paints around it.
    if (!QRegion(place).subtracted(visibleRegion()).isEmpty()) {
        repaint(place);
        return;
    }
    newer_ = false;
    if (convertToScreen(place) == LiveFeed::Landed::InPicture) {
        repaint(picturePlace() == place ? place : rect());  // the bands move too
    }
}

LiveFeed::Landed CameraView::convertToScreen(QRect place)
{
    if (!feed_) {
        return LiveFeed::Landed::Nowhere;
    }
    const QSize box = deviceSize();
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    LiveFeed::Landed landed = LiveFeed::Landed::Nowhere;
    if (!store || !handle || nativeParentWidget() != top) {
        landed = feed_->latest(box, picture_);
    } else {
        const QRect inWindow(mapTo(top, place.topLeft()), place.size());
        store->beginPaint(inWindow);
        const std::optional<LiveFeed::Rows> rows = rowsInStore(*store, inWindow);
        landed = feed_->latest(box, picture_, rows ? &*rows : nullptr);
        store->endPaint();
        if (landed == LiveFeed::Landed::InRows) {
            store->flush(inWindow, handle);
            painted_.start();
            stale_ = true;
        }
    }
    if (landed == LiveFeed::Landed::InPicture) {
        pictureBox_ = box;
        stale_ = false;
    }
    return landed;
}

std::optional<LiveFeed::Rows> CameraView::rowsInStore(QBackingStore& store, QRect inWindow) const
{
    QPaintDevice* device = store.paintDevice();
    auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    if (!image || picture_.empty()) {
        return std::nullopt;
    }
    const qreal ratio = image->devicePixelRatio();
    const QPointF corner = QPointF(inWindow.topLeft()) * ratio;
    const QRect target(corner.toPoint(), QSize(picture_.width, picture_.height));
    // A shared image would be copied at the first write, and the copy drawn into.
    const bool plain = image->isDetached() && ratio == devicePixelRatioF() &&
                       corner == QPointF(target.topLeft()) &&
                       (QSizeF(inWindow.size()) * ratio).toSize() == target.size() &&
                       image->rect().contains(target) &&
                       (image->format() == QImage::Format_RGB32 ||
                        image->format() == QImage::Format_ARGB32_Premultiplied);
    if (!plain) {
        return std::nullopt;
    }
    // bits() once: each scanLine() of a writable image checks for sharing.
    auto* first = reinterpret_cast<std::uint32_t*>(image->bits() + qsizetype(target.top()) *
                                                                       image->bytesPerLine()) +
                  target.left();
    return LiveFeed::Rows{target.size(), first,
                          image->bytesPerLine() / qsizetype(sizeof(std::uint32_t))};
}

void CameraView::convertNewest()
{
    const QSize box = deviceSize();
    if (!feed_) {
        return;
    }
    bool converted = false;
    if (newer_ || box != pictureBox_) {
        newer_ = false;
        // A lost source keeps its last picture on show.
        converted = feed_->latest(box, picture_) == LiveFeed::Landed::InPicture;
    }
    // The screen may show a frame that went straight to it: picture_ takes it too.
    if (!converted && stale_) {
        converted = feed_->again(box, picture_);
    }
    if (converted) {
        pictureBox_ = box;
        stale_ = false;
    }
}

void CameraView::paintEvent(QPaintEvent* event)
{
    painted_.start();
    const QRect before = picturePlace();
    convertNewest();
    const QRect place = picturePlace();
    if (place != before && !event->region().contains(rect())) {
        update();  // the bands moved: paint them too
    }

    QPainter painter(this);
    // Only what this repaint covers is painted: Qt clips to its region.
    for (const QRect& band : QRegion(rect()).subtracted(picture_.empty() ? QRect() : place)) {
        painter.fillRect(band, Qt::black);
    }
    if (picture_.empty()) {
        return;
    }
    QImage image(reinterpret_cast<const uchar*>(picture_.pixels.data()), picture_.width,
                 picture_.height, picture_.width * 4, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatioF());
    if (place.size() == image.deviceIndependentSize().toSize()) {
        painter.drawImage(place.topLeft(), image);
    } else {
        // The widget changed size and no frame has come since to redo it.
        painter.drawImage(place, image);
    }
}

}  // namespace zentrik
