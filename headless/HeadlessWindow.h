#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/SocketControl.h"
#include "recording/ReplyBuffer.h"
#include "tracking/CycleWindow.h"
#include "tracking/PictureSurface.h"
#include "tracking/RememberingLink.h"
#include "tracking/modImageProcess.h"

namespace zentrik::headless {

// The window for a tracker without one: the same cycle over plain fields,
// pictures in memory and the real camera and socket controls. The link's
// events come in through the socket control's callbacks, set up here.
class HeadlessWindow final : public CycleWindow {
public:
    // A recorded source's grab failures end the run, so the caller reports
    // them; a live source's are written to stderr here, once per change.
    // Without a controller to reply (`awaitReplies` false), WaitCMD returns
    // at once.
    HeadlessWindow(CameraControl& camera, SocketControl& winsock, bool recordedSource,
                   bool awaitReplies = true);

    // Link state, as the socket control reported it.
    bool connected() const { return connected_; }
    const std::string& linkFailure() const { return linkFailure_; }

    // Ctrl-C: ends the current wait, and keeps new ones from starting.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // What the controller sent since the last call (the newest 1 MiB of it),
    // or nullopt.
    std::optional<recording::ReplyBuffer::Taken> takeArrivals() { return arrivals_.take(); }
    std::optional<RememberingLink::Sent> takeCommand() { return link_.takeSent(); }

    std::string directionText() const { return direction_; }

    // Grab to command: from the cycle's start (noteCycleStart) to its
    // command going out, or to its decision when it holds course; nullopt
    // for a cycle without a picture.
    void noteCycleStart();
    std::optional<std::chrono::duration<double, std::milli>> takeLatency();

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
    void setDirectionText(const std::string& text) override;
    void setTimeText(const std::string&) override {}
    void setBackColor(Rgb) override {}
    // Returns once data has arrived. Throws CycleAborted when a stop is
    // requested meanwhile, and ControlError when the link fails: without an
    // operator to press Re-Connect the run cannot go on. Either names the
    // command that got no reply.
    void WaitCMD() override;
    void noteGrabResult(const std::string& failure) override;

private:
    CameraControl& camera_;
    RememberingLink link_;
    bool recordedSource_;
    bool awaitReplies_;
    // Nothing shows the pictures of a tracker without a window, so they have
    // no drawing area: the scan then counts without drawing, which keeps
    // 150 KB of picture writes off the way from frame to command.
    PictureSurface frame_{0, 0, {0, 0, 0}};
    PictureSurface matches_{0, 0, {0, 0, 0}};
    std::map<TargetField, std::string> fields_;
    std::string direction_;
    std::int16_t ReplyReceived = 0;
    bool connected_ = false;
    bool stopRequested_ = false;
    std::string linkFailure_;
    recording::ReplyBuffer arrivals_;
    std::string lastGrabFailure_;
    std::chrono::steady_clock::time_point cycleStarted_;
    std::optional<std::chrono::steady_clock::time_point> acted_;
};

}  // namespace zentrik::headless
