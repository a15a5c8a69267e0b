#include "headless/HeadlessWindow.h"

#include <iostream>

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

void HeadlessWindow::WaitCMD()
{
    if (!awaitReplies_) {
        return;
    }
    const std::string command = link_.lastSent() ? link_.lastSent()->command : "the last command";
    ReplyReceived = 0;
    PumpEventsUntil(
        [this] { return ReplyReceived != 0 || !linkFailure_.empty() || stopRequested_; });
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
    if (!failure.empty() && !recordedSource_ && failure != lastGrabFailure_) {
        std::cerr << "zentrik-track: grab: " << failure << std::endl;
    }
    lastGrabFailure_ = failure;
}

}  // namespace zentrik::headless
