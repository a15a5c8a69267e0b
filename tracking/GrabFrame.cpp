#include <exception>
#include <string>

#include "platform/CameraControl.h"
#include "platform/ControlError.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

bool Failed(GrabFailure* failure, std::string cause, bool sourceEnded = false)
{
    if (failure) {
        *failure = {std::move(cause), sourceEnded};
    }
    return false;
}

}  // namespace

bool GrabFrame(CameraControl& camera, std::vector<std::uint8_t>& frameBuffer, std::int32_t& size,
               GrabFailure* failure)
{
    constexpr std::int32_t kBitsPerPixel = 24;
    if (failure) {
        *failure = {};
    }
    // Every error of the camera control, or of the buffer's allocation,
    // ends the grab: its cause goes to `failure`.
    try {
        camera.pictureCopy(0, kBitsPerPixel, nullptr, size, "");
        if (size < 0) {
            return Failed(failure, "picture copy: the camera gave a size of " +
                                       std::to_string(size) + " bytes");
        }
        // One byte more than the picture: the scan may read a pixel's last
        // byte there, and it stays 0.
        frameBuffer.assign(std::size_t(size) + 1, 0);
        std::uint8_t* const address = frameBuffer.data();
        camera.pictureCopy(0, kBitsPerPixel, address, size, "");
        return true;
    } catch (const SourceEnded& error) {
        return Failed(failure, error.what(), true);
    } catch (const std::exception& error) {
        return Failed(failure, error.what());
    }
}

}  // namespace zentrik::modImageProcess
