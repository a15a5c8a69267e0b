#include "platform/camera/libcamera/CameraManagerUse.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zentrik::opencv {

std::shared_ptr<libcamera::CameraManager> UseCameraManager(std::string& why)
{
    static std::mutex mutex;  // guards `shared`
    static std::weak_ptr<libcamera::CameraManager> shared;
    std::lock_guard lock(mutex);
    if (auto manager = shared.lock()) {
        return manager;
    }
    // Read as libcamera's logger starts, which is when a manager first
    // starts; its API sets only categories that exist by then.
    ::setenv("LIBCAMERA_LOG_LEVELS", "*:ERROR", 0);
    // Its destructor stops it.
    auto manager = std::make_shared<libcamera::CameraManager>();
    if (const int error = manager->start(); error < 0) {
        why = std::string("libcamera's camera manager does not start: ") + std::strerror(-error);
        return nullptr;
    }
    shared = manager;
    return manager;
}

}  // namespace zentrik::opencv
