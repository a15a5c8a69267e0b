/*
 * Carries the tracking cycle's window duties with no display: socket callbacks only store what
 * happened in members, and the wait for a reply pumps events until one of those members changes.
 * In a cycle, noteCycleStart comes first, then the direction text, then WaitCMD once a command is
 * out. Each later step overwrites the time mark that takeLatency reads.
 */
#include "headless/HeadlessWindow.h"

#include <iostream>
#include <utility>

#include "platform/ControlError.h"
#include "platform/qt/EventPump.h"
#include "tracking/CycleErrors.h"

namespace zentrik::headless {

HeadlessWindow::HeadlessWindow(CameraControl& camera, SocketControl& winsock, bool recordedSource,
                               bool awaitReplies)
    : camera_(camera), link_(winsock), recordedSource_(recordedSource), awaitReplies_(awaitReplies)
{
    SocketControl::Events events;
    events.connected = [this] { connected_ = true; };
    events.dataArrival = [this](std::int32_t) {
        arrivals_.append(link_.GetData());
        ReplyReceived = -1;
    };
    events.error = [this](const std::string& message) {
        connected_ = false;
        linkFailure_ = message;
    };
    events.closed = [this] {
        connected_ = false;
        linkFailure_ = "the controller at " + EndpointText(link_.remoteHost(), link_.remotePort()) +
                       " closed the connection";
    };
    winsock.setEvents(std::move(events));
}

void HeadlessWindow::noteCycleStart()
{
    cycleStarted_ = std::chrono::steady_clock::now();
    acted_.reset();
}

std::optional<std::chrono::duration<double, std::milli>> HeadlessWindow::takeLatency()
{
    // Taking the mark also empties it, so a second call in the same cycle gives nullopt.
    const auto acted = std::exchange(acted_, std::nullopt);
    if (!acted) {
        return std::nullopt;
    }
    return *acted - cycleStarted_;
}

void HeadlessWindow::setDirectionText(const std::string& text)
{
    direction_ = text;
    // A decision is made; a turn's command follows and moves the mark on.
    if (text != modImageProcess::kNoPictureText) {
        acted_ = std::chrono::steady_clock::now();
    }
}

void HeadlessWindow::WaitCMD()
{
    // The command has gone out.
    acted_ = std::chrono::steady_clock::now();
    if (!awaitReplies_) {
        return;
    }
    const std::string command = link_.lastSent() ? link_.lastSent()->command : "the last command";
    // Cleared before pumping: the -1 left by an earlier arrival would otherwise end this wait at
    // once.
    ReplyReceived = 0;
    PumpEventsUntil(
        [this] { return ReplyReceived != 0 || !linkFailure_.empty() || stopRequested_; });
    // A reply is tested first, so it wins over a stop or a link failure noted during the same
    // wait.
    if (ReplyReceived != 0) {
        return;
    }
    if (stopRequested_) {
        throw CycleAborted("stopped before the controller replied to " + command);
    }
    throw ControlError(linkFailure_ + "; no reply came to " + command);
}

void HeadlessWindow::noteGrabResult(const std::string& failure)
{
    // A good grab stores an empty text below, so the same failure is written again when it returns
    // after a picture.
    if (!failure.empty() && !recordedSource_ && failure != lastGrabFailure_) {
        std::cerr << "zentrik-track: grab: " << failure << std::endl;
    }
    lastGrabFailure_ = failure;
}

}  // namespace zentrik::headless
