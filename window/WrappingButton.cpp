/*
 * Paints the button in two passes: the style draws the control without its caption, then the
 * caption goes on top, wrapped at words.
 */
#include "window/WrappingButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace zentrik {

void WrappingButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // Left in, the caption would also be drawn by the style.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, option.palette, isEnabled(),
                         caption, QPalette::ButtonText);
}

}  // namespace zentrik
