#include "window/PictureBox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace zentrik {

PictureBox::PictureBox(int width, int height, Rgb background, QWidget* parent)
    : QWidget(parent), surface_(width, height, background)
{
    setFixedSize(width, height);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.setPresentHandler([this] { update(); });
}

void PictureBox::paintEvent(QPaintEvent* /*event*/)
{
    // Wraps the surface's pixels without copying them; the image lives only
    // for this paint, while nothing draws.
    const QImage image(reinterpret_cast<const uchar*>(surface_.data()), surface_.width(),
                       surface_.height(), surface_.width() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    emit mouseDown(float(event->position().x()), float(event->position().y()));
    QWidget::mousePressEvent(event);
}

}  // namespace zentrik
