#include "platform/camera/SourceOpener.h"

#include <utility>

#include "platform/camera/stream/StreamReader.h"
#include "platform/camera/v4l2/V4l2Opener.h"
#include "platform/camera/v4l2/V4l2Reader.h"

namespace zentrik::opencv {

OpenedLive ReadLive(OpenedCapture camera, const StreamTimeouts& timeouts)
{
    OpenedLive opened{
        {}, camera.source, std::move(camera.failure), std::move(camera.device), camera.mode};
    if (opened.failure.empty()) {
        opened.reader = std::make_unique<V4l2Reader>(std::move(camera.capture), timeouts.read);
    }
    return opened;
}

OpenedLive OpenLive(const CameraSource& source, const StreamTimeouts& timeouts,
                    const CameraRequest& camera, std::stop_token stop)
{
    using Kind = CameraSource::Kind;
    switch (source.kind) {
    case Kind::FirstCamera: return ReadLive(OpenFirstCamera(camera), timeouts);
    case Kind::Camera: return ReadLive(OpenCamera(source.location, camera), timeouts);
    case Kind::Stream: {
        OpenedLive opened{{}, source, {}, {}, {}};
        opened.reader =
            StreamReader::open(source, timeouts, {camera.leastWidth, camera.leastHeight},
                               std::move(stop), opened.failure);
        return opened;
    }
    case Kind::ImageSequence:
    case Kind::VideoFile: break;
    }
    return {{}, source, "cannot open " + source.describe() + ": not a live source", {}, {}};
}

}  // namespace zentrik::opencv
