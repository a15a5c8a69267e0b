#pragma once

#include <QWidget>

#include "recording/CyclePicture.h"

namespace zentrik::tune {

// One cycle's frame as the cycle saw it, enlarged (recording::CyclePicture).
// A click on the frame reports the picture's pixel under it.
class FrameView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScale = 3;

    explicit FrameView(QWidget* parent = nullptr);

    void showCycle(recording::CyclePicture picture);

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
    recording::CyclePicture picture_;
    bool matchesShown_ = true;
};

}  // namespace zentrik::tune
