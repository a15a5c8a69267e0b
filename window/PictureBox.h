#pragma once

#include <QWidget>

#include "tracking/PictureSurface.h"

namespace zentrik {

// A picture box: shows its PictureSurface, which drawing writes straight
// into, repainting once per presented picture rather than per point. No
// border, so the drawing area is the whole box.
class PictureBox final : public QWidget {
    Q_OBJECT

public:
    PictureBox(int width, int height, Rgb background, QWidget* parent = nullptr);

    PictureSurface& surface() { return surface_; }
    const PictureSurface& surface() const { return surface_; }

signals:
    // Any mouse button, with any modifiers; x and y in pixels.
    void mouseDown(float x, float y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PictureSurface surface_;
};

}  // namespace zentrik
