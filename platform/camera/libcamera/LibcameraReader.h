#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <libcamera/camera.h>
#include <libcamera/camera_manager.h>
#include <libcamera/framebuffer_allocator.h>
#include <libcamera/request.h>

#include "platform/camera/libcamera/LibcameraFrame.h"
#include "platform/camera/libcamera/LibcameraSettings.h"
#include "platform/camera/shared/LiveReader.h"

namespace zentrik::opencv {

// A libcamera camera's viewfinder stream, read one frame at a time: one
// request for each of its buffers, each queued again as soon as its frame is
// copied out. When several completed since the last read, the newest is
// taken and the others go straight back, unread.
//
// libcamera completes requests on a thread of its own; that thread only
// hands the request over and wakes the reader, which copies and converts on
// the capture thread.
class LibcameraReader final : public LiveReader {
public:
    // Starts `camera`, acquired and configured with `config`, on buffers of
    // its own. Null with `why` when it cannot. `settings` (which must
    // outlive the reader) give each request its controls; `wait` is how long
    // a read waits for a frame before the camera counts as lost; a stop
    // request on `stop` ends a read at once.
    static std::unique_ptr<LibcameraReader> start(
        std::shared_ptr<libcamera::CameraManager> manager,
        std::shared_ptr<libcamera::Camera> camera,
        std::unique_ptr<libcamera::CameraConfiguration> config, LibcameraSettings* settings,
        std::chrono::milliseconds wait, std::stop_token stop, std::string& why);
    // Stops the camera and lets it go.
    ~LibcameraReader() override;

    bool read(cv::Mat& frame, std::string& why) override;
    std::optional<std::chrono::steady_clock::time_point> captureTime() override;

private:
    LibcameraReader(std::shared_ptr<libcamera::CameraManager> manager,
                    std::shared_ptr<libcamera::Camera> camera,
                    std::unique_ptr<libcamera::CameraConfiguration> config,
                    LibcameraSettings* settings, std::chrono::milliseconds wait,
                    std::stop_token stop);

    bool prepare(std::string& why);
    void abandon();
    bool queue(libcamera::Request* request, std::string& why);
    bool copyOut(const libcamera::Request& request, cv::Mat& frame, std::string& why);
    // libcamera's thread.
    void completed(libcamera::Request* request);
    void disconnected();

    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
        std::span<const std::uint8_t> plane;
    };

    // The manager outlives the camera it found.
    std::shared_ptr<libcamera::CameraManager> manager_;
    std::shared_ptr<libcamera::Camera> camera_;
    const std::unique_ptr<libcamera::CameraConfiguration> config_;
    LibcameraSettings* const settings_;
    const std::chrono::milliseconds wait_;
    const std::stop_token stop_;
    FrameLayout layout_;

    // Capture thread only, but for the requests libcamera holds while queued.
    std::unique_ptr<libcamera::FrameBufferAllocator> allocator_;
    std::vector<std::unique_ptr<libcamera::Request>> requests_;
    std::map<const libcamera::FrameBuffer*, Mapping> mappings_;
    std::uint64_t settingsSeen_ = 0;
    std::optional<std::chrono::steady_clock::time_point> captured_;
    bool started_ = false;
    bool gone_ = false;  // lost: not to be stopped

    std::mutex mutex_;  // guards the members below, written on libcamera's thread
    std::condition_variable_any changed_;
    std::vector<libcamera::Request*> done_;  // completed, oldest first
    bool lost_ = false;
};

}  // namespace zentrik::opencv
