#include <exception>
#include <new>

#include "platform/CameraControl.h"
#include "platform/ControlError.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

bool GrabFrame(CameraControl& camera, std::vector<std::uint8_t>& frameBuffer, std::int32_t& size,
               GrabFailure* failure)
{
    constexpr std::int32_t kBitsPerPixel = 24;
    if (failure) {
        *failure = {};
    }
    try {
        camera.pictureCopy(0, kBitsPerPixel, nullptr, size, "");
        if (size < 0) {
            throw std::bad_array_new_length();
        }
        // One byte more than the picture: the scan may read a pixel's last
        // byte there, and it stays 0.
        frameBuffer.assign(std::size_t(size) + 1, 0);
        std::uint8_t* const address = frameBuffer.data();
        camera.pictureCopy(0, kBitsPerPixel, address, size, "");
        return true;
    } catch (const std::exception& error) {
        if (failure) {
            failure->cause = error.what();
            failure->sourceEnded = dynamic_cast<const SourceEnded*>(&error) != nullptr;
        }
        return false;
    }
}

}  // namespace zentrik::modImageProcess
