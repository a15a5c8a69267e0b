#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/opencv/LiveFeed.h"

namespace zentrik {

// The camera's own live view: the newest picture of its feed, scaled to
// the widget with its aspect kept, on black. The window places it at
// 168 x 148. Shows nothing once the feed (its control) is gone.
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
    void showLatest();

    QPointer<LiveFeed> feed_;
    LiveFeed::Picture picture_;
};

}  // namespace zentrik
