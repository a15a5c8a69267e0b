#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/SocketControl.h"
#include "tracking/CycleWindow.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::headless {

// The robot link as the cycle uses it, passing every call on to the real
// socket control and remembering the last command sent.
class RememberingLink final : public SocketControl {
public:
    explicit RememberingLink(SocketControl& link) : link_(link) {}

    std::optional<std::string> takeSent() { return std::exchange(sent_, std::nullopt); }

    void setProtocol(std::int32_t protocol) override { link_.setProtocol(protocol); }
    void setRemoteHost(const std::string& host) override { link_.setRemoteHost(host); }
    std::string remoteHost() const override { return link_.remoteHost(); }
    void setRemotePort(std::int32_t port) override { link_.setRemotePort(port); }
    std::int32_t remotePort() const override { return link_.remotePort(); }
    void Connect() override { link_.Connect(); }
    void sendData(const std::string& text) override
    {
        link_.sendData(text);
        sent_ = text;
    }
    std::string GetData() override { return link_.GetData(); }
    void Close() override { link_.Close(); }

private:
    SocketControl& link_;
    std::optional<std::string> sent_;
};

// Thrown from a cycle when a recording has run out: the run ends there,
// before the empty frame is acted on.
struct RecordingEnded {};

// The window for a tracker without one: the same cycle over plain fields,
// pictures in memory and the real camera and socket controls. The link's
// events come in through the socket control's callbacks, set up here.
class HeadlessWindow final : public CycleWindow {
public:
    HeadlessWindow(CameraControl& camera, SocketControl& winsock, bool recordedSource);

    // Link state, as the socket control reported it.
    bool connected() const { return connected_; }
    const std::string& linkFailure() const { return linkFailure_; }

    // Ends the current wait (with CycleAborted) and keeps new ones from
    // starting: Ctrl-C.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // What the controller sent since the last call, or nullopt.
    std::optional<std::string> takeArrivals() { return std::exchange(arrivals_, std::nullopt); }
    std::optional<std::string> takeCommand() { return link_.takeSent(); }

    std::string directionText() const { return direction_; }

    PictureSurface& picture1() override { return frame_; }
    PictureSurface& picture2() override { return matches_; }
    CameraControl& quickCam() override { return camera_; }
    SocketControl& winsock1() override { return link_; }
    std::string fieldText(TargetField field) const override { return fields_.at(field); }
    void setFieldText(TargetField field, const std::string& text) override
    {
        fields_[field] = text;
    }
    void setFieldMarked(TargetField, bool) override {}
    void setDirectionText(const std::string& text) override { direction_ = text; }
    void setTimeText(const std::string&) override {}
    void setBackColor(Rgb) override {}
    void WaitCMD() override;
    void noteGrabResult(const std::string& failure) override;

private:
    CameraControl& camera_;
    RememberingLink link_;
    bool recordedSource_;
    PictureSurface frame_{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {0, 0, 0}};
    PictureSurface matches_{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {0, 0, 0}};
    std::map<TargetField, std::string> fields_;
    std::string direction_;
    std::int16_t ReplyReceived = 0;
    bool connected_ = false;
    bool stopRequested_ = false;
    std::string linkFailure_;
    std::optional<std::string> arrivals_;
    std::string lastGrabFailure_;
};

}  // namespace zentrik::headless
