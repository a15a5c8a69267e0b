#pragma once

#include <QCache>
#include <QFont>
#include <QHashFunctions>
#include <QPalette>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <array>
#include <optional>
#include <utility>

namespace zentrik {

// Draws the reply log's lines from their first thousand characters only: a
// line holds up to a mebibyte of what arrived, and laying that out at every
// repaint would freeze the window. What is cut is beyond the list's width
// anyway.
//
// Every arrival scrolls the log by a line, and the list then repaints every
// line in view; shaping their text again each time cost more than the rest
// of the window's cycle. So a line is drawn once for each look it takes
// (its text, selected or not, hover, size, colours, font, the part in view)
// and kept as a picture of that part, which later repaints copy.
class ReplyLogDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kShownCharacters = 1000;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The list asks the size of its last line at every line that arrives
    // (its lines are all of one size): the last answer is kept for as long
    // as the question stays the same.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The line's text as drawn, cut to its first kShownCharacters and "…".
    // Cut before Qt reads it: Qt's own text treatment goes through the
    // whole line, up to a megabyte, at every line drawn or measured.
    QString displayText(const QVariant& value, const QLocale& locale) const override;

private:
    // What the style lays a plain line out by: its size and its text's place.
    struct Measure {
        QString text;
        QFont font;
        QSize rect;
        QSize decoration;
        int features = 0;
        int alignment = 0;
        int elide = 0;
        int direction = 0;
        const QStyle* style = nullptr;

        friend bool operator==(const Measure&, const Measure&) = default;
    };
    static Measure MeasureOf(const QStyleOptionViewItem& line);

    // The look of one drawn line: everything the style reads to draw it,
    // and the part of it in view (from `shownLeft`, `shownWidth` wide), the
    // only part kept as a picture: a long line is far wider than the list.
    struct Look {
        Measure measure;
        int shownLeft = 0;
        int shownWidth = 0;
        qreal pixelRatio = 1;
        int state = 0;
        // Every role of the two colour groups the style may draw it in.
        std::array<QRgb, 2 * QPalette::NColorRoles> colours{};

        friend bool operator==(const Look&, const Look&) = default;
        friend size_t qHash(const Look& look, size_t seed = 0)
        {
            return qHashMulti(seed, look.measure.text, look.measure.rect.width(),
                              look.measure.rect.height(), look.shownLeft, look.state,
                              qHashRange(look.colours.begin(), look.colours.end()));
        }
    };
    // Empty for a line that is drawn as it comes, not copied: one out of
    // view (`shown`, in the line's coordinates, is empty) among them.
    static std::optional<Look> CopyableLook(const QStyleOptionViewItem& line, const QRect& shown,
                                            qreal pixelRatio);

    mutable std::optional<std::pair<Measure, QSize>> measured_;

    // A few screens of lines, in bytes of picture.
    static constexpr int kPictureBytes = 4 << 20;
    mutable QCache<Look, QPixmap> pictures_{kPictureBytes};
};

}  // namespace zentrik
