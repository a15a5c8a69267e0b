#pragma once

#include <atomic>
#include <cstddef>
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
    // Rows of such words held elsewhere (the window's backing store): row y
    // at first + y * stride.
    struct Rows {
        QSize size;  // of the one picture they take
        std::uint32_t* first = nullptr;
        std::ptrdiff_t stride = 0;  // in words
    };
    // Where a conversion put its picture.
    enum class Landed { Nowhere, InPicture, InRows };
    // Which frame a conversion takes: the newest, or the one the last took.
    enum class Frame { Newest, Last };
    // Converts a frame, fitted into the box, into `rows` when given and the
    // picture comes out at their size, else into `picture`; Nowhere, leaving
    // both as they were, when there is none.
    using PictureSource =
        std::function<Landed(QSize box, Frame frame, Picture& picture, const Rows* rows)>;

    explicit LiveFeed(QObject* parent = nullptr);

    // GUI thread: converts the newest picture now into `picture`, reusing
    // its pixels' memory, at the largest size that fits in `box` (pixels)
    // with its aspect kept; into `rows` instead where given and of that
    // size. Nowhere, leaving both as they were, when there is none or the
    // box is empty.
    Landed latest(QSize box, Picture& picture, const Rows* rows = nullptr) const;

    // GUI thread: the frame the last conversion took, converted again into
    // `picture` (for one that went to rows elsewhere); false as latest().
    bool again(QSize box, Picture& picture) const;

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
