/*
 * Shows a feed's pictures in a widget. frameReady() leads to showLatest(), which keeps the picture
 * in picture_ and requests a repaint; paintEvent() draws from picture_ without asking the feed.
 */
#include "platform/opencv/CameraView.h"

#include <QImage>
#include <QPainter>

namespace zentrik {

CameraView::CameraView(LiveFeed& feed, QWidget* parent) : QWidget(parent), feed_(&feed)
{
    // Qt no longer clears the background, so paintEvent() must cover the whole widget, as its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Repaints are requested with update(), which Qt merges: however fast
    // frames arrive, the view paints at most once per event-loop turn.
    connect(&feed, &LiveFeed::frameReady, this, &CameraView::showLatest);
    connect(&feed, &LiveFeed::shownChanged, this, &QWidget::setVisible);
    connect(&feed, &QObject::destroyed, this, [this] {
        picture_ = {};
        update();
    });
    if (!feed.shown()) {
        hide();
    }
    // Frames that came before watch() may have sent no notice, so showLatest() fetches directly
    // once.
    feed.watch();
    showLatest();
}

QRect CameraView::pictureRect(QSize picture, QRect area)
{
    const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
    QRect rect(QPoint(0, 0), fitted);
    rect.moveCenter(area.center());
    return rect;
}

void CameraView::showLatest()
{
    if (!feed_) {
        return;
    }
    LiveFeed::Picture latest = feed_->latest();
    if (!latest.empty()) {
        picture_ = std::move(latest);
        update();
    }
}

void CameraView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.empty()) {
        return;
    }
    // QImage borrows these pixels, so picture_ must stay unchanged while it is drawn.
    const QImage image(picture_.rgb.data(), picture_.width, picture_.height, picture_.width * 3,
                       QImage::Format_RGB888);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(image.size(), rect()), image);
}

}  // namespace zentrik
