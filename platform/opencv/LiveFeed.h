#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QSize>

namespace zentrik {

// The camera's pictures on their way to its live view. Frames arrive on the
// capture thread; the view lives on the GUI thread. An arrival only posts a
// notice to the GUI thread (at most one waiting at a time, so a slow GUI
// thread sees one notice for many frames), and the GUI thread then asks for
// the newest picture. Needs Qt Core only: the view is optional and lives in
// a library of its own.
class LiveFeed final : public QObject {
    Q_OBJECT

public:
    // Rows of 0xFFRRGGBB words (the layout of QImage::Format_RGB32), no
    // padding, top row first; empty when none.
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;

        bool empty() const { return pixels.empty(); }
    };
    // Converts the newest picture into the one given, fitted into the box;
    // false, leaving it as it was, when there is none.
    using PictureSource = std::function<bool(QSize box, Picture& picture)>;

    explicit LiveFeed(QObject* parent = nullptr);

    // GUI thread: converts the newest picture now into `picture`, reusing
    // its pixels' memory, at the largest size that fits in `box` (pixels)
    // with its aspect kept. False, leaving `picture` as it was, when there is
    // none or the box is empty.
    bool latest(QSize box, Picture& picture) const;

    // GUI thread: someone wants frameReady(). Until then an arrival does
    // nothing at all, so a control without a view costs no events.
    void watch();

    // The last show/hide request, true until one hides the view.
    bool shown() const { return shown_; }

    // Any thread: a new picture can be had from latest().
    void pictureArrived();

    // GUI thread, for the control.
    void setPictureSource(PictureSource source);
    void setShown(bool shown);

signals:
    void frameReady();
    void shownChanged(bool shown);

private:
    void deliver();

    PictureSource source_;  // GUI thread only
    bool shown_ = true;     // GUI thread only
    std::atomic<bool> watched_{false};
    // True from posting a notice until the GUI thread handles it.
    std::atomic<bool> noticePending_{false};
};

}  // namespace zentrik
