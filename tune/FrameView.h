#pragma once

#include <array>
#include <cstdint>

#include <QImage>
#include <QWidget>

#include "tracking/GridGeometry.h"

namespace zentrik {
class PictureSurface;
}

namespace zentrik::tune {

// One cycle's frame as the cycle saw it, enlarged: the frame picture with
// every pixel that did not match dimmed (so that the matches stand out
// whatever the target's colour), and over it the vertical bands the matches
// are counted in, each with its count, the winning band framed. A click on
// the frame reports the picture's pixel under it.
class FrameView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScale = 3;
    using BandCounts = std::array<std::int64_t, modImageProcess::kColumnRunCount>;

    explicit FrameView(QWidget* parent = nullptr);

    // `winningBand` 0: no band won (column 0 never does).
    void showCycle(const PictureSurface& frame, const PictureSurface& matches,
                   const BandCounts& bands, int winningBand);

    // Whether the pixels that did not match are dimmed; on at first.
    void setMatchesShown(bool shown);

    QSize sizeHint() const override;

signals:
    // The picture's pixel (x, y) was clicked.
    void picked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage frame_;
    QImage dimmed_;  // the pixels that did not match, darkened; the others transparent
    bool matchesShown_ = true;
    BandCounts bands_{};
    int winningBand_ = 0;
};

}  // namespace zentrik::tune
