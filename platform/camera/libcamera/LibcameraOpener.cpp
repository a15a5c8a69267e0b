/*
 * Opens one libcamera camera for live reading, and describes the cameras present as text for a
 * listing. Opening runs in a fixed order: get the shared manager, find the camera, acquire it,
 * choose and configure a viewfinder, attach the settings, then hand manager, camera and
 * configuration to LibcameraReader::start(). A step that fails ends the opening with one line of
 * text in place of a reader. The listing asks ChooseViewfinder() too, so the stream it announces
 * comes from the same choice.
 */
#include "platform/camera/libcamera/LibcameraOpener.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <libcamera/property_ids.h>

#include "platform/camera/libcamera/CameraManagerUse.h"
#include "platform/camera/libcamera/LibcameraReader.h"
#include "platform/camera/libcamera/Viewfinder.h"

namespace zentrik::opencv {
namespace {

// The listing has no run to take a picture size from, so its "a run takes" line holds for 160x120;
// a run that passes another `least` may get another stream.
const cv::Size kListedFor{160, 120};

std::string ModelOf(const libcamera::Camera& camera)
{
    return camera.properties().get(libcamera::properties::Model).value_or("unknown model");
}

std::string IdList(const std::vector<std::shared_ptr<libcamera::Camera>>& cameras)
{
    std::string ids;
    for (const auto& camera : cameras) {
        ids += (ids.empty() ? "" : ", ") + ("libcamera:" + camera->id());
    }
    return ids;
}

// A long list (vimc's has 48 sizes) as its ends.
constexpr std::size_t kSizesListed = 8;

std::string SizesOf(const libcamera::StreamFormats& formats, const libcamera::PixelFormat& format)
{
    const std::vector<libcamera::Size> sizes = formats.sizes(format);
    if (sizes.empty()) {
        const libcamera::SizeRange range = formats.range(format);
        return range.min.toString() + " to " + range.max.toString();
    }
    // With 8 sizes each one is written out; with 9 the text is the first, the last and "9 sizes".
    if (sizes.size() > kSizesListed) {
        return sizes.front().toString() + " to " + sizes.back().toString() + ", " +
               std::to_string(sizes.size()) + " sizes";
    }
    std::string text;
    for (const libcamera::Size& size : sizes) {
        text += (text.empty() ? "" : ", ") + size.toString();
    }
    return text;
}

std::string CameraLines(libcamera::Camera& camera)
{
    std::string text = "libcamera:" + camera.id() + ": '" + ModelOf(camera) + "'\n";
    std::unique_ptr<libcamera::CameraConfiguration> offered =
        camera.generateConfiguration({libcamera::StreamRole::Viewfinder});
    if (!offered || offered->empty()) {
        return text + "  viewfinder: none\n";
    }
    const libcamera::StreamFormats& formats = offered->at(0).formats();
    for (const libcamera::PixelFormat& format : formats.pixelformats()) {
        text += "  viewfinder " + format.toString() + ": " + SizesOf(formats, format) + "\n";
    }
    const ViewfinderChoice choice = ChooseViewfinder(camera, kListedFor);
    return text +
           (choice.config ? "  <- a run takes " + DescribeViewfinder(choice.config->at(0))
                          : "  cannot be read: " + choice.failure) +
           "\n";
}

}  // namespace

OpenedLibcamera OpenLibcamera(const std::string& id, cv::Size least, LibcameraSettings* settings,
                              std::chrono::milliseconds wait, std::stop_token stop)
{
    const CameraSource asked{CameraSource::Kind::Libcamera, id};
    OpenedLibcamera opened{{}, asked, {}, {}};
    // Moves `opened` out, so the result has to be returned at once and `opened` left alone
    // afterwards. The text names opened.source: as asked for until the camera is found, by its
    // resolved id from then on.
    const auto fail = [&](const std::string& why) {
        opened.failure = "cannot open " + opened.source.describe() + ": " + why;
        return std::move(opened);
    };
    std::string why;
    std::shared_ptr<libcamera::CameraManager> manager = UseCameraManager(why);
    if (!manager) {
        return fail(why);
    }
    const std::vector<std::shared_ptr<libcamera::Camera>> cameras = manager->cameras();
    std::shared_ptr<libcamera::Camera> camera =
        id.empty() ? (cameras.empty() ? nullptr : cameras.front()) : manager->get(id);
    if (!camera) {
        if (cameras.empty()) {
            return fail(
                "libcamera finds no camera; check that it is connected and enabled (on a "
                "Raspberry Pi, camera_auto_detect=1 in config.txt), or use a V4L2 webcam with "
                "--camera /dev/videoN");
        }
        return fail("libcamera has no camera of that id; it has " + IdList(cameras) +
                    " (--list-cameras lists them)");
    }
    opened.source.location = camera->id();
    // From here the camera is held exclusively, and until the reader takes it over each failure
    // has to release it before returning.
    if (const int error = camera->acquire(); error < 0) {
        return fail(error == -EBUSY ? "in use by another program; close it and try again"
                                    : std::string("cannot acquire it: ") + std::strerror(-error));
    }
    ViewfinderChoice choice = ChooseViewfinder(*camera, least);
    if (!choice.config) {
        camera->release();
        return fail("it offers " + choice.failure);
    }
    if (const int error = camera->configure(choice.config.get()); error < 0) {
        camera->release();
        return fail(std::string("cannot configure its viewfinder: ") + std::strerror(-error));
    }
    // Written before start(), which is given the camera and the configuration for good.
    opened.mode = std::string("'").append(ModelOf(*camera)).append("': viewfinder ") +
                  DescribeViewfinder(choice.config->at(0));
    // Attached before the reader starts: it queues its first requests within start(), and with
    // nothing attached by then they would go out without the settings already made.
    if (settings) {
        settings->attach(camera->controls(), opened.source.describe());
    }
    // The reader releases the camera, whether or not it starts.
    opened.reader =
        LibcameraReader::start(std::move(manager), std::move(camera), std::move(choice.config),
                               settings, wait, std::move(stop), why);
    if (!opened.reader) {
        return fail(why);
    }
    return opened;
}

std::string ListLibcameraCameras()
{
    std::string why;
    const std::shared_ptr<libcamera::CameraManager> manager = UseCameraManager(why);
    // The reason in `why` is dropped, so a caller sees the same empty text as when there are no
    // cameras.
    if (!manager) {
        return {};
    }
    std::string text;
    for (const std::shared_ptr<libcamera::Camera>& camera : manager->cameras()) {
        text += CameraLines(*camera);
    }
    return text;
}

}  // namespace zentrik::opencv
