#pragma once

#include <cstdint>
#include <string>

namespace zentrik {

// The camera control as the program drives it: one method per operation of
// the camera's automation interface, the dispatch id noted on each. Values a
// call returns are 32-bit integers, and non-zero counts as true.
//
// Any operation may throw ControlError. All calls come from the window's
// thread; an implementation that captures on a thread of its own hides it.
class CameraControl {
public:
    virtual ~CameraControl() = default;

    // 1: hands the control a registry key to keep its own settings under.
    virtual void registrySetup(const std::string& name, const std::string& keyPath,
                               std::int32_t flags) = 0;

    // 9: opens the camera; non-zero when one was connected.
    virtual std::int32_t open() = 0;

    // 13: sets camera setting `number` to `value`; non-zero when the camera
    // took it.
    virtual std::int32_t setting(std::int32_t number, std::int32_t value) = 0;

    // 16: picture copy, made twice per grab.
    //
    // With `destination` null this is the size query: the control takes the
    // next picture, keeps it for the copy, sets `size` to its byte count and
    // writes nothing. With `destination` set it is the copy: on entry `size`
    // is the room at `destination`; the control writes the picture the last
    // size query took (or takes one, if none was) there and sets `size` to the
    // bytes written. A picture that does not fit is an error and writes
    // nothing. The picture is a BMP image in the format set by
    // pictureFormat(); `bitsPerPixel` must match that format's.
    virtual std::int32_t pictureCopy(std::int32_t reserved, std::int32_t bitsPerPixel,
                                     std::uint8_t* destination, std::int32_t& size,
                                     const std::string& options) = 0;

    // 22: the format of the pictures that pictureCopy() hands out.
    virtual void pictureFormat(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                               std::int32_t reserved) = 0;

    // 25: a vendor operation on `item` (3, 4 or 5).
    virtual void operation25(std::int32_t item, std::int32_t reserved, std::int32_t value) = 0;

    // 47: a vendor property.
    virtual void setProperty47(std::int32_t value) = 0;

    // Visible: shows or hides the camera's own live view on the window.
    virtual void setVisible(bool visible) = 0;
};

}  // namespace zentrik
