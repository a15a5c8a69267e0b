#pragma once

#include <QCache>
#include <QHashFunctions>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <array>
#include <optional>

namespace zentrik {

// The reply log's scroll bars, drawn once for each look they take and
// copied at later repaints. The log grows by a line every cycle and stays
// scrolled to its end, so its range and value change each time and Qt
// repaints the bar; but once the log is a few screens long the handle moves
// by less than a pixel a line, and drawing it again (Fusion's gradients)
// cost more than the rest of the log's repaint. The sideways bar's range
// follows the newest line's width: it changes with most lines, but replies
// come in a few widths, so its looks repeat.
//
// A look is what the style draws from: the parts' places, the state, the
// palette's colours, the size. Drawn as it comes: while the pointer is over
// the bar or a button is held on it (which part is lit is Qt's own), for
// transient scroll bars, style sheets, a palette of gradients or textures,
// a fractional scale, and a style that leaves any pixel of the bar
// transparent, whose drawing depends on what is beneath.
class CopiedScrollBar final : public QScrollBar {
    Q_OBJECT

public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QSize size;
        qreal pixelRatio = 1;
        const QStyle* style = nullptr;
        std::array<QRgb, QPalette::NColorRoles> colours{};
        int state = 0;
        int direction = 0;
        std::array<QRect, 8> parts;
        bool atMinimum = false;
        bool atMaximum = false;

        friend bool operator==(const Look&, const Look&) = default;
        friend size_t qHash(const Look& look, size_t seed = 0)
        {
            return qHashMulti(seed, look.size.width(), look.size.height(), look.state,
                              qHashRange(look.colours.begin(), look.colours.end()),
                              look.parts[1].x(), look.parts[1].y(), look.parts[1].width(),
                              look.parts[1].height(), look.atMinimum, look.atMaximum);
        }
    };
    // Empty where the bar is drawn as it comes.
    std::optional<Look> copyableLook(const QStyleOptionSlider& option, qreal pixelRatio) const;

    static constexpr int kLooks = 16;
    QCache<Look, QPixmap> pictures_{kLooks};
    const QStyle* seeThroughStyle_ = nullptr;  // the last style found to draw transparent pixels
};

}  // namespace zentrik
