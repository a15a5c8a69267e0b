#include "headless/HeadlessWindow.h"

#include <iostream>

#include "platform/ControlError.h"
#include "platform/qt/EventPump.h"
#include "tracking/CycleErrors.h"

namespace zentrik::headless {

HeadlessWindow::HeadlessWindow(CameraControl& camera, SocketControl& winsock, bool recordedSource)
    : camera_(camera), link_(winsock), recordedSource_(recordedSource)
{
    SocketControl::Events events;
    events.connected = [this] { connected_ = true; };
    events.dataArrival = [this](std::int32_t) {
        arrivals_ = arrivals_.value_or("") + link_.GetData();
        ReplyReceived = -1;
    };
    events.error = [this](const std::string& message) {
        connected_ = false;
        linkFailure_ = message;
    };
    events.closed = [this] {
        connected_ = false;
        linkFailure_ = "the controller at " + link_.remoteHost() + ":" +
                       std::to_string(link_.remotePort()) + " closed the connection";
    };
    winsock.setEvents(std::move(events));
}

void HeadlessWindow::WaitCMD()
{
    ReplyReceived = 0;
    PumpEventsUntil(
        [this] { return ReplyReceived != 0 || !linkFailure_.empty() || stopRequested_; });
    if (stopRequested_) {
        throw CycleAborted();
    }
    if (ReplyReceived == 0) {
        // A window would wait on; without an operator to press Re-Connect
        // the run cannot go on.
        throw ControlError(linkFailure_ + " while waiting for its reply");
    }
}

void HeadlessWindow::noteGrabResult(const std::string& failure)
{
    if (!failure.empty() && recordedSource_) {
        throw RecordingEnded();
    }
    if (!failure.empty() && failure != lastGrabFailure_) {
        std::cerr << "zentrik-track: grab: " << failure << std::endl;
    }
    lastGrabFailure_ = failure;
}

}  // namespace zentrik::headless
