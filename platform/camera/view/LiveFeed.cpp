/*
 * Tells the GUI thread about frames arriving on another thread, then lets it pull the picture
 * through the installed source function. pictureArrived() queues deliver(), which emits
 * frameReady(). Arrivals count only after watch().
 */
#include "platform/camera/view/LiveFeed.h"

#include <utility>

namespace zentrik {

LiveFeed::LiveFeed(QObject* parent) : QObject(parent) {}

LiveFeed::Landed LiveFeed::latest(QSize box, Picture& picture, const Rows* rows) const
{
    if (!source_ || box.isEmpty()) {
        return Landed::Nowhere;
    }
    return source_(box, Frame::Newest, picture, rows);
}

bool LiveFeed::again(QSize box, Picture& picture) const
{
    return source_ && !box.isEmpty() &&
           source_(box, Frame::Last, picture, nullptr) == Landed::InPicture;
}

void LiveFeed::watch()
{
    watched_ = true;
}

void LiveFeed::pictureArrived()
{
    // The order matters: testing watched_ first keeps an unwatched arrival from setting
    // noticePending_ with no deliver() queued to clear it, which would block later notices.
    if (!watched_.load(std::memory_order_relaxed) || noticePending_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(this, &LiveFeed::deliver, Qt::QueuedConnection);
}

void LiveFeed::deliver()
{
    // Cleared before the view reads, so a frame arriving meanwhile posts
    // another notice rather than being missed.
    noticePending_ = false;
    emit frameReady();
}

void LiveFeed::setPictureSource(PictureSource source)
{
    source_ = std::move(source);
}

void LiveFeed::setShown(bool shown)
{
    shown_ = shown;
    emit shownChanged(shown);
}

}  // namespace zentrik
