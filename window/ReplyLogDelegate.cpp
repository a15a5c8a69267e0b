#include "window/ReplyLogDelegate.h"

namespace zentrik {

void ReplyLogDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.size() > kShownCharacters) {
        option->text.truncate(kShownCharacters);
        option->text += QChar(0x2026);  // …
    }
}

}  // namespace zentrik
