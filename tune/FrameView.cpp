/*
 * Turns one cycle's pictures and band counts into widget state, then paints them. showCycle
 * converts both surfaces to images and stores them with the counts; paintEvent reads only that
 * state, so a repaint needs no access to the surfaces. Until the first showCycle the widget stays
 * black. Clicks go the other way, from widget coordinates down to picture pixels.
 */
#include "tune/FrameView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "tracking/PictureSurface.h"

namespace zentrik::tune {

namespace {

constexpr int kWidth = modImageProcess::kFrameWidth * FrameView::kScale;
constexpr int kHeight = modImageProcess::kFrameHeight * FrameView::kScale;
// The tallest band bar, at the bottom of the frame.
constexpr int kBarHeight = 60;

QImage ImageOf(const PictureSurface& surface)
{
    // The QImage built on surface.data() only borrows those pixels; copy() gives it its own, so
    // the caller may clear or reuse the surface afterwards.
    return QImage(reinterpret_cast<const uchar*>(surface.data()), surface.width(), surface.height(),
                  surface.width() * 4, QImage::Format_RGB32)
        .copy();
}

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

void FrameView::showCycle(const PictureSurface& frame, const PictureSurface& matches,
                          const BandCounts& bands, int winningBand)
{
    frame_ = ImageOf(frame);
    dimmed_ = QImage(matches.width(), matches.height(), QImage::Format_ARGB32);
    // Black at alpha 170 of 255 leaves a third of the brightness: a channel of 240 shows as 240 *
    // 85 / 255 = 80.
    const QRgb dim = qRgba(0, 0, 0, 170);
    for (int y = 0; y < matches.height(); ++y) {
        const std::uint32_t* row = matches.data() + std::size_t(y) * std::size_t(matches.width());
        auto* out = reinterpret_cast<QRgb*>(dimmed_.scanLine(y));
        for (int x = 0; x < matches.width(); ++x) {
            out[x] = row[x] == kMatchMark.argb() ? qRgba(0, 0, 0, 0) : dim;
        }
    }
    bands_ = bands;
    winningBand_ = winningBand;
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
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) {
        return;
    }
    painter.drawImage(QRect(0, 0, kWidth, kHeight), frame_);
    if (matchesShown_) {
        painter.drawImage(QRect(0, 0, kWidth, kHeight), dimmed_);
    }

    // At least 1, so that a cycle without matches does not divide by zero below.
    const std::int64_t most =
        std::max<std::int64_t>(1, *std::max_element(bands_.begin(), bands_.end()));
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    for (const modImageProcess::ColumnRun& run : modImageProcess::kColumnRuns) {
        const int left = run.begin * kScale;
        const int width = (run.end - run.begin) * kScale;
        const std::int64_t count = bands_[std::size_t(run.column)];
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.drawLine(left, 0, left, kHeight);
        // The fullest band gets the whole 60 pixels and the others their share, rounded down: 50
        // matches against a most of 200 give 50 * 60 / 200 = 15.
        const int bar = int(count * kBarHeight / most);
        // Column 0 is counted but never wins: its bar is grey.
        const QColor barColour =
            run.column == 0 ? QColor(160, 160, 160, 150) : QColor(255, 230, 0, 170);
        painter.fillRect(left + 1, kHeight - bar, width - 1, bar, barColour);
        // Two rows of labels, even and odd bands apart, so that a count
        // may be wider than its band.
        const QString text = QString::number(count);
        const int textWidth = painter.fontMetrics().horizontalAdvance(text) + 6;
        // Labels are 14 high and the two rows 15 apart, so they do not overlap: odd bands start 76
        // above the bottom, even ones 91, and both clear the bars.
        const int row = kHeight - kBarHeight - 16 - (run.column % 2 == 0 ? 15 : 0);
        const QRect label(left + width / 2 - textWidth / 2, row, textWidth, 14);
        painter.fillRect(label, QColor(0, 0, 0, 150));
        painter.setPen(run.column == 0 ? QColor(170, 170, 170) : QColor(Qt::white));
        painter.drawText(label, Qt::AlignCenter, text);
        if (run.column == winningBand_ && winningBand_ != 0) {
            painter.setPen(QPen(QColor(255, 230, 0), 2));
            painter.drawRect(left + 1, 1, width - 2, kHeight - 2);
        }
    }
}

void FrameView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // toPoint() rounds, so a click at the very edge may land just outside. The rect() test drops
    // it, and dividing by kScale then stays inside the picture: widget pixel 100 is picture pixel
    // 33.
    if (event->button() == Qt::LeftButton && rect().contains(at)) {
        emit picked(at.x() / kScale, at.y() / kScale);
    }
}

}  // namespace zentrik::tune
