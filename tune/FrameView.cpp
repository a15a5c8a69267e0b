/*
 * Keeps one cycle's picture and paints it at three times its size. A new picture or a change of
 * the dimming only stores the value and asks for a repaint; the drawing itself happens in
 * paintEvent, from what is stored then.
 */
#include "tune/FrameView.h"

#include <QMouseEvent>
#include <QPainter>

namespace zentrik::tune {

namespace {

constexpr int kWidth = modImageProcess::kFrameWidth * FrameView::kScale;
constexpr int kHeight = modImageProcess::kFrameHeight * FrameView::kScale;

}  // namespace

FrameView::FrameView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::CrossCursor);
    setToolTip("Click a pixel to take its colour as the target");
}

QSize FrameView::sizeHint() const
{
    return {kWidth, kHeight};
}

void FrameView::showCycle(recording::CyclePicture picture)
{
    picture_ = std::move(picture);
    update();
}

void FrameView::setMatchesShown(bool shown)
{
    matchesShown_ = shown;
    update();
}

void FrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawCyclePicture(painter, picture_, kScale, matchesShown_);
}

void FrameView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(at)) {
        // Each 3 x 3 block stands for one pixel: a click at (7, 5) reports (2, 1).
        emit picked(at.x() / kScale, at.y() / kScale);
    }
}

}  // namespace zentrik::tune
