/*
 * Builds the picture of one cycle and paints it enlarged, with the match counts laid over it.
 * CyclePictureOf copies what it needs out of the surfaces, the decision and the grid, and
 * DrawCyclePicture later works from that copy alone. The drawing order matters: the frame comes
 * first, then the dimming, then each band's line, bar, label and winner's outline, so that the
 * later ones stay visible.
 */
#include "recording/CyclePicture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tracking/PictureSurface.h"

namespace zentrik::recording {

namespace {

// The QImage constructor only wraps the surface's pixels; copy() gives the result its own, so it
// stays valid after the surface is redrawn or gone.
QImage ImageOf(const PictureSurface& surface)
{
    return QImage(reinterpret_cast<const uchar*>(surface.data()), surface.width(), surface.height(),
                  surface.width() * 4, QImage::Format_RGB32)
        .copy();
}

QImage DimmedOf(const PictureSurface& matches)
{
    QImage dimmed(matches.width(), matches.height(), QImage::Format_ARGB32);
    // Black at alpha 170 of 255 leaves a third of the brightness: a channel of 255 shows as 85.
    const QRgb dim = qRgba(0, 0, 0, 170);
    for (int y = 0; y < matches.height(); ++y) {
        const std::uint32_t* row = matches.data() + std::size_t(y) * std::size_t(matches.width());
        auto* out = reinterpret_cast<QRgb*>(dimmed.scanLine(y));
        for (int x = 0; x < matches.width(); ++x) {
            out[x] = row[x] == kMatchMark.argb() ? qRgba(0, 0, 0, 0) : dim;
        }
    }
    return dimmed;
}

}  // namespace

CyclePicture CyclePictureOf(const PictureSurface& frame, const PictureSurface& matches,
                            const modImageProcess::FrameDecision& decision, const VoteGrid& grid)
{
    CyclePicture picture;
    picture.frame = ImageOf(frame);
    picture.dimmed = DimmedOf(matches);
    // Starts at 1 because the decision's total for column 0 is not a count to show.
    for (std::size_t column = 1; column < picture.bands.size(); ++column) {
        picture.bands[column] = decision.totals[column];
    }
    // Column 0 takes no part in the choice and is never totalled: its
    // cells, added here, only for the eye.
    for (int row = 0; row < VoteGrid::kSize; ++row) {
        picture.bands[0] += grid(0, row);
    }
    // Moves the direction to a band index, keeping 0 for no winner: direction -7 is band 1 and
    // direction 0 is band 8.
    picture.winningBand = decision.direction == kNothingFound ? 0 : int(decision.direction) + 8;
    return picture;
}

void DrawCyclePicture(QPainter& painter, const CyclePicture& picture, int scale, bool matchesShown)
{
    const int width = modImageProcess::kFrameWidth * scale;
    const int height = modImageProcess::kFrameHeight * scale;
    painter.fillRect(0, 0, width, height, Qt::black);
    // Without a frame the area stays plain black, with no bands or counts.
    if (picture.frame.isNull()) {
        return;
    }
    painter.drawImage(QRect(0, 0, width, height), picture.frame);
    if (matchesShown) {
        painter.drawImage(QRect(0, 0, width, height), picture.dimmed);
    }

    // The sizes are the tuner's at its scale of 3, and grow with the scale.
    const auto sized = [scale](int atThree) {
        return std::max(1, int(std::lround(atThree * scale / 3.0)));
    };
    const int barHeight = 20 * scale;  // the tallest band bar, at the bottom
    // At least 1, so that a cycle without matches does not divide by zero below. Column 0 is
    // included, so its grey bar may be the tallest.
    const std::int64_t most =
        std::max<std::int64_t>(1, *std::max_element(picture.bands.begin(), picture.bands.end()));
    QFont font = painter.font();
    font.setPixelSize(std::max(7, sized(11)));
    painter.setFont(font);
    for (const modImageProcess::ColumnRun& run : modImageProcess::kColumnRuns) {
        const int left = run.begin * scale;
        const int bandWidth = (run.end - run.begin) * scale;
        const std::int64_t count = picture.bands[std::size_t(run.column)];
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.drawLine(left, 0, left, height);
        // The highest count fills barHeight and the others are in proportion, rounded down. At
        // scale 3 barHeight is 60, so 100 matches against a highest count of 400 give a bar of 15
        // pixels.
        const int bar = int(count * barHeight / most);
        // Column 0 is counted but never wins: its bar is grey.
        const QColor barColour =
            run.column == 0 ? QColor(160, 160, 160, 150) : QColor(255, 230, 0, 170);
        painter.fillRect(left + 1, height - bar, bandWidth - 1, bar, barColour);
        // Two rows of labels, even and odd bands apart, so that a count
        // may be wider than its band.
        const QString text = QString::number(count);
        const int textWidth = painter.fontMetrics().horizontalAdvance(text) + sized(6);
        const int labelHeight = std::max(9, sized(14));
        // At scale 3 the odd bands' labels start 76 pixels above the bottom edge and the even ones
        // 91, which keeps both rows clear of the bars.
        const int row =
            height - barHeight - sized(16) - (run.column % 2 == 0 ? labelHeight + 1 : 0);
        const QRect label(left + bandWidth / 2 - textWidth / 2, row, textWidth, labelHeight);
        painter.fillRect(label, QColor(0, 0, 0, 150));
        painter.setPen(run.column == 0 ? QColor(170, 170, 170) : QColor(Qt::white));
        painter.drawText(label, Qt::AlignCenter, text);
        // The second test is needed because a winningBand of 0 means no winner, and would
        // otherwise outline column 0.
        if (run.column == picture.winningBand && picture.winningBand != 0) {
            painter.setPen(QPen(QColor(255, 230, 0), 2));
            painter.drawRect(left + 1, 1, bandWidth - 2, height - 2);
        }
    }
}

}  // namespace zentrik::recording
