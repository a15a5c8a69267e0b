#include "platform/camera/SourceOpener.h"

#include <optional>
#include <utility>

#include "platform/camera/replay/ImageSequenceReplay.h"
#include "platform/camera/replay/VideoFileReplay.h"
#include "platform/camera/stream/StreamReader.h"
#include "platform/camera/v4l2/V4l2Reader.h"

namespace zentrik::opencv {
namespace {

using Notice = std::function<void(const std::string&)>;

OpenedSource OpenLiveCamera(OpenedCamera camera, const CameraRequest& request, LiveFeed& feed,
                            const Notice& notice)
{
    OpenedLive opened = ReadLive(std::move(camera));
    if (!opened.failure.empty()) {
        return {{}, {}, opened.source, std::move(opened.failure)};
    }
    OpenedSource source{{}, {}, opened.source, {}};
    if (notice) {
        notice(source.source.describe() + ": " +
               (opened.mode ? opened.mode->describe() : "in a mode it does not tell"));
    }
    Reopen reopen = ReopenCamera(opened, request);
    source.settings = std::make_unique<CameraSettings>(source.source.describe(), notice);
    source.settings->attach(std::move(opened.device));
    source.frames = std::make_unique<CaptureThread>(std::move(opened), std::move(reopen),
                                                    LiveTimeouts{}, feed, source.settings.get());
    return source;
}

OpenedLive OpenStream(const CameraSource& source, const StreamTimeouts& timeouts,
                      const CameraRequest& request, std::stop_token stop)
{
    OpenedLive opened{{}, source, {}, {}, {}, {}};
    opened.reader = StreamReader::open(source, timeouts, {request.leastWidth, request.leastHeight},
                                       std::move(stop), opened.failure);
    return opened;
}

OpenedSource OpenLiveStream(const CameraSource& source, const CameraRequest& request,
                            LiveFeed& feed)
{
    // The first reader's reads watch a stop of their own, which the capture
    // thread takes over; a reopened one's, the thread's.
    std::stop_source stop;
    OpenedLive opened = OpenStream(source, StreamTimeouts{}, request, stop.get_token());
    opened.stop = std::move(stop);
    if (!opened.failure.empty()) {
        return {{}, {}, source, std::move(opened.failure)};
    }
    Reopen reopen{[source, request](const StreamTimeouts& timeouts, std::stop_token stop) {
                      return OpenStream(source, timeouts, request, std::move(stop));
                  },
                  true};
    return {
        {},
        std::make_unique<CaptureThread>(std::move(opened), std::move(reopen), LiveTimeouts{}, feed),
        source,
        {}};
}

}  // namespace

OpenedLive ReadLive(OpenedCamera camera, const StreamTimeouts& timeouts)
{
    OpenedLive opened{
        {}, camera.source, std::move(camera.failure), std::move(camera.device), camera.mode, {}};
    if (opened.failure.empty()) {
        opened.reader = std::make_unique<V4l2Reader>(std::move(camera.capture), timeouts.read);
    }
    return opened;
}

Reopen ReopenCamera(const OpenedLive& opened, const CameraRequest& request)
{
    const CameraRequest again{request.leastWidth, request.leastHeight, opened.mode};
    return {
        [path = opened.source.location, again](const StreamTimeouts& timeouts, std::stop_token) {
            return ReadLive(OpenCamera(path, again), timeouts);
        },
        false};
}

OpenedSource OpenSource(const CameraSource& source, const CameraRequest& request, LiveFeed& feed,
                        const Notice& notice)
{
    using Kind = CameraSource::Kind;
    switch (source.kind) {
    case Kind::FirstCamera: return OpenLiveCamera(OpenFirstCamera(request), request, feed, notice);
    case Kind::Camera:
        return OpenLiveCamera(OpenCamera(source.location, request), request, feed, notice);
    case Kind::Stream: return OpenLiveStream(source, request, feed);
    case Kind::ImageSequence: {
        OpenedSource opened{{}, {}, source, {}};
        opened.frames = ImageSequenceReplay::open(source, opened.failure);
        return opened;
    }
    case Kind::VideoFile: {
        OpenedSource opened{{}, {}, source, {}};
        opened.frames = VideoFileReplay::open(source, notice, opened.failure);
        return opened;
    }
    }
    return {{}, {}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
