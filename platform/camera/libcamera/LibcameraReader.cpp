#include "platform/camera/libcamera/LibcameraReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#include <libcamera/base/signal.h>

namespace zentrik::opencv {
namespace {

std::string ErrorText(int error)
{
    return std::strerror(error < 0 ? -error : error);
}

}  // namespace

std::unique_ptr<LibcameraReader> LibcameraReader::start(
    std::shared_ptr<libcamera::CameraManager> manager, std::shared_ptr<libcamera::Camera> camera,
    std::unique_ptr<libcamera::CameraConfiguration> config, LibcameraSettings* settings,
    std::chrono::milliseconds wait, std::stop_token stop, std::string& why)
{
    std::unique_ptr<LibcameraReader> reader(new LibcameraReader(
        std::move(manager), std::move(camera), std::move(config), settings, wait, std::move(stop)));
    if (!reader->prepare(why)) {
        return nullptr;
    }
    return reader;
}

LibcameraReader::LibcameraReader(std::shared_ptr<libcamera::CameraManager> manager,
                                 std::shared_ptr<libcamera::Camera> camera,
                                 std::unique_ptr<libcamera::CameraConfiguration> config,
                                 LibcameraSettings* settings, std::chrono::milliseconds wait,
                                 std::stop_token stop)
    : manager_(std::move(manager)),
      camera_(std::move(camera)),
      config_(std::move(config)),
      settings_(settings),
      wait_(wait),
      stop_(std::move(stop))
{
    const libcamera::StreamConfiguration& stream = config_->at(0);
    layout_ = {stream.pixelFormat, int(stream.size.width), int(stream.size.height), stream.stride};
    camera_->requestCompleted.connect(this, &LibcameraReader::completed);
    camera_->disconnected.connect(this, &LibcameraReader::disconnected);
}

LibcameraReader::~LibcameraReader()
{
    camera_->requestCompleted.disconnect(this);
    camera_->disconnected.disconnect(this);
    if (gone_) {
        abandon();
        return;
    }
    if (started_) {
        camera_->stop();  // completes every queued request, cancelled
    }
    requests_.clear();
    for (const auto& [buffer, mapping] : mappings_) {
        ::munmap(mapping.address, mapping.length);
    }
    allocator_.reset();
    camera_->release();
}

// libcamera 0.0.3 cannot let go of a camera whose device has gone: stopping
// it aborts the program (its pipeline still holds the requests the device
// never gave back), and destroying it running ends the program too (its
// image processing thread is still joinable). So a lost camera is kept as
// it is, with its buffers, requests and the manager, for the rest of the
// run. Nor does it take a camera whose device went away off its list, so
// the camera is taken off here: the manager's hot-plug can then add it
// again under its id when the device comes back.
void LibcameraReader::abandon()
{
    // The manager changes its list on its own thread alone, the one the
    // camera belongs to: a signal bound to the camera runs the removal there.
    libcamera::Signal<> removal;
    removal.connect(
        camera_.get(), [manager = manager_, camera = camera_] { manager->removeCamera(camera); },
        libcamera::ConnectionTypeBlocking);
    removal.emit();
    struct Remains {
        std::shared_ptr<libcamera::CameraManager> manager;
        std::shared_ptr<libcamera::Camera> camera;
        std::unique_ptr<libcamera::FrameBufferAllocator> allocator;
        std::vector<std::unique_ptr<libcamera::Request>> requests;
    };
    static std::mutex mutex;                            // guards `remains`
    static auto* remains = new std::vector<Remains>();  // never destroyed, as said
    std::lock_guard lock(mutex);
    remains->push_back(
        {std::move(manager_), std::move(camera_), std::move(allocator_), std::move(requests_)});
}

bool LibcameraReader::prepare(std::string& why)
{
    libcamera::Stream* stream = config_->at(0).stream();
    allocator_ = std::make_unique<libcamera::FrameBufferAllocator>(camera_);
    if (const int error = allocator_->allocate(stream); error < 0) {
        why = "cannot allocate its buffers: " + ErrorText(error);
        return false;
    }
    for (const std::unique_ptr<libcamera::FrameBuffer>& buffer : allocator_->buffers(stream)) {
        const libcamera::FrameBuffer::Plane& plane = buffer->planes().front();
        // The plane may start past the front of its file; map from there.
        const std::size_t length = std::size_t(plane.offset) + plane.length;
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, plane.fd.get(), 0);
        if (address == MAP_FAILED) {
            why = "cannot map its buffers: " + ErrorText(errno);
            return false;
        }
        mappings_[buffer.get()] = {
            address,
            length,
            {static_cast<const std::uint8_t*>(address) + plane.offset, plane.length}};
        std::unique_ptr<libcamera::Request> request = camera_->createRequest();
        if (!request || request->addBuffer(stream, buffer.get()) < 0) {
            why = "cannot make a request for its buffers";
            return false;
        }
        requests_.push_back(std::move(request));
    }
    if (const int error = camera_->start(); error < 0) {
        why = "cannot start it: " + ErrorText(error);
        return false;
    }
    started_ = true;
    for (const std::unique_ptr<libcamera::Request>& request : requests_) {
        if (!queue(request.get(), why)) {
            return false;
        }
    }
    return true;
}

bool LibcameraReader::queue(libcamera::Request* request, std::string& why)
{
    request->reuse(libcamera::Request::ReuseBuffers);
    // A change of the settings rides on one request: libcamera keeps a
    // control's value until a later request changes it.
    if (settings_) {
        if (std::optional<libcamera::ControlList> changed =
                settings_->changedSince(settingsSeen_)) {
            request->controls().merge(*changed);
        }
    }
    if (const int error = camera_->queueRequest(request); error < 0) {
        why = "cannot queue a request: " + ErrorText(error);
        return false;
    }
    return true;
}

bool LibcameraReader::read(cv::Mat& frame, std::string& why)
{
    std::vector<libcamera::Request*> done;
    {
        std::unique_lock lock(mutex_);
        const bool arrived =
            changed_.wait_for(lock, stop_, wait_, [this] { return !done_.empty() || lost_; });
        if (stop_.stop_requested()) {
            why = "stopped";
            return false;
        }
        if (lost_) {
            gone_ = true;
            why = "the camera was disconnected";
            return false;
        }
        if (!arrived) {
            // A camera that falls silent has most likely gone, unseen where
            // udev does not run.
            gone_ = true;
            char text[48];
            std::snprintf(text, sizeof text, "no frame for %g s", wait_.count() / 1000.0);
            why = text;
            return false;
        }
        done.swap(done_);
    }
    for (std::size_t i = 0; i + 1 < done.size(); ++i) {
        if (!queue(done[i], why)) {
            return false;
        }
    }
    libcamera::Request* newest = done.back();
    frame.release();
    std::string damage;
    const bool copied = copyOut(*newest, frame, damage);
    if (!queue(newest, why)) {
        return false;
    }
    if (!copied) {
        frame.release();
        why = damage;
    }
    return true;
}

bool LibcameraReader::copyOut(const libcamera::Request& request, cv::Mat& frame, std::string& why)
{
    const auto& buffers = request.buffers();
    if (buffers.empty()) {
        why = "a request came back without its buffer";
        return false;
    }
    const libcamera::FrameBuffer* buffer = buffers.begin()->second;
    const libcamera::FrameMetadata& metadata = buffer->metadata();
    if (metadata.status != libcamera::FrameMetadata::FrameSuccess) {
        why = "the camera reported an error in the frame";
        return false;
    }
    captured_ = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(metadata.timestamp));
    const Mapping& mapping = mappings_.at(buffer);
    try {
        return ToBgrFrame(mapping.plane, layout_, frame, why);
    } catch (const cv::Exception& error) {
        why = std::string("cannot convert a frame: ") + error.what();
        return false;
    }
}

std::optional<std::chrono::steady_clock::time_point> LibcameraReader::captureTime()
{
    return captured_;
}

void LibcameraReader::completed(libcamera::Request* request)
{
    if (request->status() == libcamera::Request::RequestCancelled) {
        return;  // stopping
    }
    {
        std::lock_guard lock(mutex_);
        done_.push_back(request);
    }
    changed_.notify_one();
}

void LibcameraReader::disconnected()
{
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    changed_.notify_one();
}

}  // namespace zentrik::opencv
