#include "window/CopiedScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <memory>

namespace zentrik {
namespace {

bool Opaque(const QPixmap& picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

// Qt's raster engine splits any fill of 96 spans or more among its thread
// pool's threads and waits for them. A bar's grooves, gradients and
// outlines are such fills, and for a bar of a few thousand pixels the
// hand-overs cost more than the filling: drawn into strips of fewer rows,
// the fills of one span a row stay on this thread. The pixels are the same.
constexpr int kStripRows = 90;  // device rows

void DrawInStrips(const QStyle& style, const QStyleOptionSlider& option, const QWidget& bar,
                  qreal pixelRatio, QPixmap& picture)
{
    QPainter onPicture(&picture);
    onPicture.setCompositionMode(QPainter::CompositionMode_Source);
    const int rows = std::max(1, int(kStripRows / pixelRatio));
    for (int top = 0; top < bar.height(); top += rows) {
        QImage strip(QSize(bar.width(), std::min(rows, bar.height() - top)) * pixelRatio,
                     QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(pixelRatio);
        strip.fill(Qt::transparent);
        {
            QPainter onStrip(&strip);
            onStrip.translate(0, -top);
            style.drawComplexControl(QStyle::CC_ScrollBar, &option, &onStrip, &bar);
        }
        onPicture.drawImage(QPoint(0, top), strip);
    }
}

}  // namespace

std::optional<CopiedScrollBar::Look> CopiedScrollBar::copyableLook(const QStyleOptionSlider& option,
                                                                   qreal pixelRatio) const
{
    const QStyle* drawing = style();
    if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton ||
        drawing == seeThroughStyle_ || drawing->inherits("QStyleSheetStyle") ||
        drawing->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) ||
        pixelRatio != std::floor(pixelRatio) || size().isEmpty()) {
        return std::nullopt;
    }
    Look look;
    look.size = size();
    look.pixelRatio = pixelRatio;
    look.style = drawing;
    // By content, not by the palette's identity: the window hands its
    // widgets a new palette with each change of its background.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const QBrush& brush = option.palette.brush(QPalette::ColorRole(role));
        if (role != QPalette::NoRole && brush.style() != Qt::SolidPattern) {
            return std::nullopt;
        }
        look.colours[std::size_t(role)] = brush.color().rgba();
    }
    look.state = int(option.state);
    look.direction = int(option.direction);
    std::size_t part = 0;
    for (const QStyle::SubControl control :
         {QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarAddPage,
          QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
          QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast}) {
        look.parts[part++] = drawing->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    }
    look.atMinimum = option.sliderValue == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum;
    return look;
}

void CopiedScrollBar::paintEvent(QPaintEvent* event)
{
    // As QScrollBar draws itself with no part lit.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const qreal pixelRatio = devicePixelRatioF();
    const std::optional<Look> look = copyableLook(option, pixelRatio);
    if (!look) {
        QScrollBar::paintEvent(event);
        return;
    }
    if (const QPixmap* picture = pictures_.object(*look)) {
        QPainter(this).drawPixmap(0, 0, *picture);
        return;
    }
    auto picture = std::make_unique<QPixmap>(size() * pixelRatio);
    picture->setDevicePixelRatio(pixelRatio);
    DrawInStrips(*style(), option, *this, pixelRatio, *picture);
    if (!Opaque(*picture)) {
        seeThroughStyle_ = style();
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter(this).drawPixmap(0, 0, *picture);
    pictures_.insert(*look, picture.release());
}

}  // namespace zentrik
