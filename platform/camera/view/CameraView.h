#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "platform/camera/view/LiveFeed.h"

class QBackingStore;

namespace zentrik {

// The camera's own live view: the newest picture of its feed, scaled to
// the widget with its aspect kept, on black. The window places it at
// 168 x 148. Shows nothing once the feed (its control) is gone.
//
// Costs next to nothing per frame. An arrival only asks for a repaint of
// the picture, and only while the window is on screen (shown, not
// minimised, exposed: covered, where the window system tells), at most once
// per refresh of the screen. The repaint converts the newest frame once,
// straight to the size it is shown at and straight into the window's
// backing store, which then shows that rectangle alone: Qt's widget repaint
// (its regions, paint event and painter) is for what it cannot do, where
// the view is partly covered by another widget, the picture's place changes
// or the store is not a plain image. Frames that came between two repaints
// are never converted.
class CameraView final : public QWidget {
    Q_OBJECT

public:
    explicit CameraView(LiveFeed& feed, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {168, 148}; }

    // Where the picture lands in a widget of `area`: as large as fits, centred.
    static QRect pictureRect(QSize picture, QRect area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameArrived();
    void repaintWhenOnScreen();
    // Converts the newest frame and shows it: straight where it can, else
    // through a repaint.
    void showNewest();
    // Converts the newest frame into the window's backing store at `place`
    // and shows that rectangle; into picture_, with nothing shown, where it
    // cannot or the picture's size changed.
    LiveFeed::Landed convertToScreen(QRect place);
    // The backing store's rows at `inWindow`, for a picture of picture_'s
    // size; none where the store is not a plain image at the view's scale.
    std::optional<LiveFeed::Rows> rowsInStore(QBackingStore& store, QRect inWindow) const;
    // Brings picture_ up to the newest frame for the widget's present size,
    // or to the one on screen where that went straight there.
    void convertNewest();
    bool onScreen() const;
    // The widget's size in the screen's pixels.
    QSize deviceSize() const;
    // Where picture_ is painted; the whole widget when there is none.
    QRect picturePlace() const;

    QPointer<LiveFeed> feed_;
    LiveFeed::Picture picture_;
    QSize pictureBox_;       // the device size picture_ was made for
    bool newer_ = true;      // the feed may hold a frame picture_ does not show
    bool stale_ = false;     // the screen shows a frame picture_ does not hold
    QElapsedTimer painted_;  // since the last repaint; invalid before the first
    QTimer nextRefresh_;     // a repaint held back until the screen's next refresh
};

}  // namespace zentrik
