/*
 * Turns a description of a camera, stream or recording into something that yields frames, with
 * settings beside it for cameras. A live source is opened once on the caller's thread, and the
 * open reader then moves into a CaptureThread together with a function that opens the source again
 * after a loss. That function must be built before the move, since it copies its facts from the
 * opened source. Recordings get a replay object and no thread here. A source that cannot be opened
 * comes back as text in the result's failure field, which callers check before using the rest.
 */
#include "platform/camera/SourceOpener.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/camera/libcamera/LibcameraOpener.h"
#include "platform/camera/libcamera/LibcameraSettings.h"
#include "platform/camera/replay/ImageSequenceReplay.h"
#include "platform/camera/replay/VideoFileReplay.h"
#include "platform/camera/stream/StreamReader.h"
#include "platform/camera/v4l2/V4l2Reader.h"

namespace zentrik::opencv {
namespace {

using Notice = std::function<void(const std::string&)>;

// An empty input is left out together with its comma, so the line reads "source: mode" instead of
// "source, input: mode".
std::string ModeLine(const OpenedLive& opened, const std::string& input)
{
    return opened.source.describe() + (input.empty() ? "" : ", " + input) + ": " +
           (opened.mode ? opened.mode->describe() : "in a mode it does not tell");
}

OpenedSource OpenLiveCamera(OpenedCamera camera, const CameraRequest& request, LiveFeed& feed,
                            const Notice& notice, bool firstCamera = false)
{
    // These three are copied out first because the camera is moved into ReadLive below, and they
    // are needed after that.
    const CameraWhereabouts whereabouts{camera.identity, firstCamera};
    const std::string input = camera.input;
    const std::optional<CaptureMode> original = camera.original;
    if (notice) {
        // Told before the failure is looked at, so the notes reach the user even when the camera
        // did not open.
        for (const std::string& note : camera.notes) {
            notice(note);
        }
    }
    OpenedLive opened = ReadLive(std::move(camera));
    if (!opened.failure.empty()) {
        return {{}, {}, opened.source, std::move(opened.failure)};
    }
    OpenedSource source{{}, {}, opened.source, {}};
    if (notice) {
        notice(ModeLine(opened, input));
    }
    // Copies the location and mode out of `opened`, so it has to run before `opened` is moved into
    // the capture thread.
    Reopen reopen = ReopenCamera(opened, request, whereabouts, notice);
    auto settings = std::make_unique<CameraSettings>(source.source.describe(), notice);
    settings->deliversIn(opened.mode, original);
    // The device goes to the settings, not to the thread: what moves into the thread below no
    // longer holds it.
    settings->attach(std::move(opened.device));
    // The thread gets a plain pointer to the settings, which must therefore outlive it. Moving the
    // unique_ptr into the result afterwards changes the owner, not the object's address, so the
    // pointer stays good.
    source.frames = std::make_unique<CaptureThread>(
        std::move(opened), std::move(reopen), LiveTimeouts{}, feed,
        cv::Size(request.leastWidth, request.leastHeight), settings.get());
    source.settings = std::move(settings);
    return source;
}

// Serves the first open and every reopen alike. StreamReader::open reports through
// `opened.failure`, which is what callers test.
OpenedLive OpenStream(const CameraSource& source, const StreamTimeouts& timeouts,
                      const CameraRequest& request, std::stop_token stop)
{
    OpenedLive opened{{}, source, {}, {}, {}, {}, true};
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
    // The reader's token shares its state with this stop source, so after the move a stop asked
    // through `opened.stop` still reaches the reader.
    opened.stop = std::move(stop);
    if (!opened.failure.empty()) {
        return {{}, {}, source, std::move(opened.failure)};
    }
    // Source and request are captured by value, because the thread calls this long after the
    // references given here may have ended.
    Reopen reopen{[source, request](const StreamTimeouts& timeouts, std::stop_token stop) {
                      return OpenStream(source, timeouts, request, std::move(stop));
                  },
                  true};
    return {
        {},
        std::make_unique<CaptureThread>(std::move(opened), std::move(reopen), LiveTimeouts{}, feed,
                                        cv::Size(request.leastWidth, request.leastHeight)),
        source,
        {}};
}

// An input named by the source wins over the request's. Input 0 counts as named; a negative one,
// such as -1, leaves the request as it came.
CameraRequest OnInput(const CameraSource& source, CameraRequest request)
{
    if (source.input >= 0) {
        request.input = source.input;
    }
    return request;
}

// The card name is resolved to a path once, here. From then on it is opened as a camera at that
// path, and without the first-camera flag, so a reopen never settles for a different camera.
OpenedSource OpenByCard(const CameraSource& card, const CameraRequest& request, LiveFeed& feed,
                        const Notice& notice)
{
    std::string why;
    if (const auto path = FindCameraByCard(card.location, why)) {
        return OpenLiveCamera(OpenCamera(*path, OnInput(card, request)), OnInput(card, request),
                              feed, notice);
    }
    return {{}, {}, card, "cannot open " + card.describe() + ": " + why};
}

// No file of that name: a camera's card name, if a camera answers to it.
OpenedSource OpenVideoFileOrCard(const CameraSource& source, const CameraRequest& request,
                                 LiveFeed& feed, const Notice& notice)
{
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent and is tried as a card name.
    std::error_code ignored;
    if (!std::filesystem::exists(source.location, ignored)) {
        OpenedSource camera =
            OpenByCard(CameraSource::asCardName(source.location), request, feed, notice);
        // A bare name is meant as a camera; a path, as a file.
        if (camera.frames || source.location.find_first_of("/.") == std::string::npos) {
            // Reached by a camera that opened, or by a bare name whose card failure is the one to
            // report. With "clip.avi", the dot sends a failed card lookup on to the file reader
            // below, so the message is about the file.
            return camera;
        }
    }
    OpenedSource opened{{}, {}, source, {}};
    opened.frames = VideoFileReplay::open(source, notice, opened.failure);
    return opened;
}

// The mode comes back as text through `mode`, because the OpenedLive built here leaves its own
// mode field empty.
OpenedLive OpenLibcameraLive(const std::string& id, const CameraRequest& request,
                             LibcameraSettings* settings, const StreamTimeouts& timeouts,
                             std::stop_token stop, std::string& mode)
{
    OpenedLibcamera camera = OpenLibcamera(id, {request.leastWidth, request.leastHeight}, settings,
                                           timeouts.read, std::move(stop));
    mode = std::move(camera.mode);
    return {
        std::move(camera.reader), std::move(camera.source), std::move(camera.failure), {}, {}, {}};
}

// As a V4L2 camera: the same camera by its id; a run on libcamera's first
// camera also takes any camera that appears, and says so.
Reopen ReopenLibcamera(const CameraSource& opened, const CameraRequest& request,
                       LibcameraSettings* settings, bool anyCamera, Notice notice)
{
    // Shared, so that the lambda can change it though its captures are const, and the id found by
    // one reopen is where the next one starts.
    auto lastId = std::make_shared<std::string>(opened.location);  // the capture thread's alone
    return {[lastId, request, settings, anyCamera, notice](const StreamTimeouts& timeouts,
                                                           std::stop_token stop) {
                std::string mode;
                // `stop` is copied, not moved, since the second attempt below may need it too.
                OpenedLive camera =
                    OpenLibcameraLive(*lastId, request, settings, timeouts, stop, mode);
                if (!camera.failure.empty() && anyCamera) {
                    std::string otherMode;
                    OpenedLive other =
                        OpenLibcameraLive({}, request, settings, timeouts, stop, otherMode);
                    // When the other attempt fails as well, the first failure is kept, so the
                    // message is about the camera that was lost.
                    if (other.failure.empty()) {
                        camera = std::move(other);
                        mode = std::move(otherMode);
                    }
                }
                if (camera.failure.empty() && camera.source.location != *lastId) {
                    *lastId = camera.source.location;
                    // Told only when the location changed; the same camera coming back says
                    // nothing.
                    if (notice) {
                        notice("found " + camera.source.describe() +
                               " in place of the lost camera: " + mode);
                    }
                }
                return camera;
            },
            false};
}

OpenedSource OpenLibcameraSource(const CameraSource& source, const CameraRequest& request,
                                 LiveFeed& feed, const Notice& notice)
{
    // Made before the camera is opened, unlike a V4L2 camera's, because opening takes a pointer to
    // it, and so does each reopen.
    auto settings = std::make_unique<LibcameraSettings>(notice);
    // As a stream's: the first reader watches a stop the capture thread takes over.
    std::stop_source stop;
    std::string mode;
    OpenedLive opened = OpenLibcameraLive(source.location, request, settings.get(),
                                          StreamTimeouts{}, stop.get_token(), mode);
    opened.stop = std::move(stop);
    if (!opened.failure.empty()) {
        return {{}, {}, opened.source, std::move(opened.failure)};
    }
    if (notice) {
        notice(opened.source.describe() + ": " + mode);
    }
    OpenedSource result{{}, {}, opened.source, {}};
    // Whether any camera will do is judged by the source asked for. The opened one names the
    // camera that was found, so its location would not tell.
    Reopen reopen =
        ReopenLibcamera(opened.source, request, settings.get(), source.location.empty(), notice);
    result.frames =
        std::make_unique<CaptureThread>(std::move(opened), std::move(reopen), LiveTimeouts{}, feed,
                                        cv::Size(request.leastWidth, request.leastHeight));
    result.settings = std::move(settings);
    return result;
}

}  // namespace

// A failed camera passes through with its failure and no reader, so callers can hand over whatever
// opening gave them. Without a known mode, the reader is told that frames are not kept compressed.
OpenedLive ReadLive(OpenedCamera camera, const StreamTimeouts& timeouts)
{
    OpenedLive opened{
        {}, camera.source, std::move(camera.failure), std::move(camera.device), camera.mode,
        {}, false};
    if (opened.failure.empty()) {
        opened.reader =
            std::make_unique<V4l2Reader>(std::move(camera.capture), timeouts.read,
                                         opened.mode && KeptCompressed(opened.mode->pixelFormat));
    }
    return opened;
}

Reopen ReopenCamera(const OpenedLive& opened, const CameraRequest& request,
                    CameraWhereabouts whereabouts, Notice notice)
{
    // The same camera is asked for the mode it had before; a replacement, through `anew`, has its
    // mode chosen afresh from the least size.
    const CameraRequest again{request.leastWidth, request.leastHeight, opened.mode, request.input};
    const CameraRequest anew{request.leastWidth, request.leastHeight, std::nullopt, request.input};
    // The node it was last found at; the capture thread alone reopens.
    auto lastPath = std::make_shared<std::string>(opened.source.location);
    return {[lastPath, again, anew, whereabouts, notice](const StreamTimeouts& timeouts,
                                                         std::stop_token) {
                // A camera whose identity equals the default one cannot be recognised elsewhere,
                // so only its last path is tried.
                const bool known = whereabouts.identity != CameraIdentity{};
                OpenedCamera camera = known ? OpenCameraLike(whereabouts.identity, *lastPath, again)
                                            : OpenCamera(*lastPath, again);
                if (!camera.failure.empty() && whereabouts.anyCamera) {
                    OpenedCamera other = OpenFirstCamera(anew);
                    if (other.failure.empty()) {
                        camera = std::move(other);
                    }
                }
                // Also true when the same camera returns under another node. The new path is
                // remembered, so the next loss starts from there.
                if (camera.failure.empty() && camera.source.location != *lastPath) {
                    *lastPath = camera.source.location;
                    if (notice) {
                        notice("found " + camera.source.describe() + " ('" + camera.identity.card +
                               "') in place of the lost camera" +
                               (camera.mode ? ": " + camera.mode->describe() : ""));
                    }
                }
                return ReadLive(std::move(camera), timeouts);
            },
            false};
}

OpenedSource OpenSource(const CameraSource& source, const CameraRequest& request, LiveFeed& feed,
                        const Notice& notice)
{
    using Kind = CameraSource::Kind;
    const CameraRequest onInput = OnInput(source, request);
    switch (source.kind) {
    case Kind::FirstCamera:
        // The final `true` lets a reopen accept a different camera once the lost one cannot be
        // opened.
        return OpenLiveCamera(OpenFirstCamera(onInput), onInput, feed, notice, true);
    case Kind::Camera:
        return OpenLiveCamera(OpenCamera(source.location, onInput), onInput, feed, notice);
    case Kind::CardName: return OpenByCard(source, request, feed, notice);
    case Kind::Libcamera: return OpenLibcameraSource(source, request, feed, notice);
    case Kind::Stream: return OpenLiveStream(source, request, feed);
    case Kind::ImageSequence: {
        OpenedSource opened{{}, {}, source, {}};
        opened.frames = ImageSequenceReplay::open(source, opened.failure);
        return opened;
    }
    case Kind::VideoFile: return OpenVideoFileOrCard(source, request, feed, notice);
    }
    // Reached only by a kind value that no case above handles; it becomes an ordinary failure.
    return {{}, {}, source, "cannot open " + source.describe() + ": unknown kind of source"};
}

}  // namespace zentrik::opencv
