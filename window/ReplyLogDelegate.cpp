#include "window/ReplyLogDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <cmath>
#include <memory>

namespace zentrik {
namespace {

constexpr int kBytesPerPixel = 4;

QStyle* StyleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The colour group the style draws a line of this state in.
QPalette::ColorGroup ColourGroup(QStyle::State state)
{
    if (!(state & QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return (state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// The list's own background, which a picture of a line must carry under its
// text to look the same once copied onto the list.
const QBrush& Background(const QStyleOptionViewItem& option)
{
    return option.palette.brush(ColourGroup(option.state), QPalette::Base);
}

// Reply lines are plain text on the list's plain background. Anything else
// (an icon, a check box, a brush of its own, a style sheet that may draw
// what the palette does not say) is drawn as it comes; so is the line with
// the focus frame (one at most), whose rounded corners are shaded for where
// they land on the screen and would be a shade off in a copy.
bool Plain(const QStyleOptionViewItem& option)
{
    return option.icon.isNull() && !(option.features & QStyleOptionViewItem::HasCheckIndicator) &&
           !(option.state & QStyle::State_HasFocus) &&
           option.backgroundBrush.style() == Qt::NoBrush && Background(option).isOpaque() &&
           !StyleOf(option)->inherits("QStyleSheetStyle");
}

// Copied at a fraction of a device pixel, a picture would come out blurred.
bool WholePixels(qreal pixelRatio)
{
    return pixelRatio == std::floor(pixelRatio);
}

// The part of the line in the list's view, in the line's own coordinates:
// its whole height, and across only what the view shows. All of it where
// the view is not known.
QRect ShownPart(const QStyleOptionViewItem& line)
{
    const QRect whole(QPoint(0, 0), line.rect.size());
    const auto* view = qobject_cast<const QAbstractItemView*>(line.widget);
    if (!view) {
        return whole;
    }
    const QRect inView = view->viewport()->rect().translated(-line.rect.topLeft());
    return whole & QRect(inView.left(), 0, inView.width(), whole.height());
}

}  // namespace

ReplyLogDelegate::Measure ReplyLogDelegate::MeasureOf(const QStyleOptionViewItem& line)
{
    return {line.text,
            line.font,
            line.rect.size(),
            line.decorationSize,
            int(line.features),
            int(line.displayAlignment),
            int(line.textElideMode),
            int(line.direction),
            StyleOf(line)};
}

std::optional<ReplyLogDelegate::Look> ReplyLogDelegate::CopyableLook(
    const QStyleOptionViewItem& line, const QRect& shown, qreal pixelRatio)
{
    const QSize pixels = shown.size() * pixelRatio;
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * kBytesPerPixel;
    if (!Plain(line) || !WholePixels(pixelRatio) || pixels.isEmpty() ||
        bytes > kPictureBytes / 16) {
        return std::nullopt;
    }
    Look look{MeasureOf(line), shown.left(), shown.width(), pixelRatio, int(line.state), {}};
    // By content, not by the palette's identity: the window hands the list
    // a new palette with each change of its background, and the lines keep
    // their pictures across a change back. Only plain colours: a gradient or
    // a texture is not told by its colour alone.
    auto colour = look.colours.begin();
    for (const QPalette::ColorGroup group :
         {line.palette.currentColorGroup(), ColourGroup(line.state)}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QBrush& brush = line.palette.brush(group, QPalette::ColorRole(role));
            if (role != QPalette::NoRole && brush.style() != Qt::SolidPattern) {
                return std::nullopt;
            }
            *colour++ = brush.color().rgba();
        }
    }
    return look;
}

QString ReplyLogDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.size() > kShownCharacters) {
            return QStyledItemDelegate::displayText(text.left(kShownCharacters), locale) +
                   QChar(0x2026);  // …
        }
    }
    return QStyledItemDelegate::displayText(value, locale);
}

QSize ReplyLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem line = option;
    initStyleOption(&line, index);
    if (index.data(Qt::SizeHintRole).isValid() || !line.icon.isNull() ||
        (line.features & QStyleOptionViewItem::HasCheckIndicator)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    Measure measure = MeasureOf(line);
    if (!measured_ || measured_->first != measure) {
        measured_.emplace(std::move(measure), QStyledItemDelegate::sizeHint(option, index));
    }
    return measured_->second;
}

void ReplyLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem line = option;
    initStyleOption(&line, index);
    const qreal pixelRatio = painter->device()->devicePixelRatioF();
    const QRect shown = ShownPart(line);
    const std::optional<Look> look = CopyableLook(line, shown, pixelRatio);
    if (!look) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QPoint at = line.rect.topLeft() + shown.topLeft();
    if (const QPixmap* picture = pictures_.object(*look)) {
        painter->drawPixmap(at, *picture);
        return;
    }
    auto picture = std::make_unique<QPixmap>(shown.size() * pixelRatio);
    picture->setDevicePixelRatio(pixelRatio);
    picture->fill(Background(line).color());
    {
        // The whole line, moved so that its shown part lands on the picture:
        // by whole pixels, so each pixel comes out as on the list.
        QPainter onPicture(picture.get());
        line.rect.moveTopLeft(-shown.topLeft());
        StyleOf(line)->drawControl(QStyle::CE_ItemViewItem, &line, &onPicture, line.widget);
    }
    painter->drawPixmap(at, *picture);
    const int bytes = picture->width() * picture->height() * kBytesPerPixel;
    pictures_.insert(*look, picture.release(), bytes);
}

}  // namespace zentrik
