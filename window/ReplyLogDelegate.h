#pragma once

#include <QStyledItemDelegate>

namespace zentrik {

// Draws the reply log's lines from their first thousand characters only: a
// line holds everything that arrived, however long, but laying out megabytes
// of text at every repaint would freeze the window. What is cut is beyond
// the list's width anyway.
class ReplyLogDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kShownCharacters = 1000;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace zentrik
