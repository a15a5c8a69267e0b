#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/camera/CaptureThread.h"
#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/FrameProducer.h"
#include "platform/camera/v4l2/CameraSettings.h"
#include "platform/camera/v4l2/V4l2Opener.h"

namespace zentrik {
class LiveFeed;
}

namespace zentrik::opencv {

// A source as the camera control reads it.
struct OpenedSource {
    std::unique_ptr<CameraSettingTarget> settings;  // a camera's; outlives `frames`
    std::unique_ptr<FrameProducer> frames;          // null when `failure` says why
    // What opened: the first camera resolves to the device that answered.
    CameraSource source;
    // One line naming the source, the cause and what to do; empty on success.
    std::string failure;
};

// Opens `source` by its kind, the one place the kinds are told apart: a
// camera through OpenCV's V4L2 capture (OpenCamera), in the mode that serves
// `request`, with its settings; a libcamera camera's viewfinder
// (OpenLibcamera), its settings riding on its requests; a stream through
// FFmpeg's libraries (StreamReader); each read on a capture thread that
// notifies `feed`. A
// video file (VideoFileReplay) or an image sequence (ImageSequenceReplay) is
// replayed frame by frame. `notice` gets the control's own lines for the
// user: the mode a camera opened in, a setting it has no control for.
OpenedSource OpenSource(const CameraSource& source, const CameraRequest& request, LiveFeed& feed,
                        const std::function<void(const std::string&)>& notice);

// A camera OpenCamera() opened, to be read live; `timeouts.read` is OpenCV's
// wait for a frame.
OpenedLive ReadLive(OpenedCamera camera, const StreamTimeouts& timeouts = {});

// Where a lost camera is looked for: by what it is, under whichever node it
// comes back as; a run on the first camera also takes any camera that
// appears. Without an identity, at its node alone.
struct CameraWhereabouts {
    CameraIdentity identity;
    bool anyCamera = false;
};

// The camera `opened` opened again after a loss, in the mode it had (a
// camera in its place, in the mode chosen for it). `notice` says once where
// it was found when that is another node.
Reopen ReopenCamera(const OpenedLive& opened, const CameraRequest& request,
                    CameraWhereabouts whereabouts = {},
                    std::function<void(const std::string&)> notice = {});

}  // namespace zentrik::opencv
