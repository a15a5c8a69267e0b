/*
 * Plays a camera control from a queue of prepared frames, logging each call before acting on it,
 * so that a call that throws is in the log too. A picture takes two pictureCopy calls: one with a
 * null destination moves the next frame into current_ and reports its size, and one with a buffer
 * copies current_ out. The other calls only log, or return a result the test has set.
 */
#include "tests/support/FrameCamera.h"

#include <cstring>

#include "platform/ControlError.h"

namespace zentrik::testing {

namespace {

std::string Call(const std::string& name, std::initializer_list<std::string> arguments)
{
    std::string text = name + "(";
    bool first = true;
    for (const std::string& argument : arguments) {
        text += (first ? "" : ",") + argument;
        first = false;
    }
    return text + ")";
}

std::string N(std::int32_t value)
{
    return std::to_string(value);
}

}  // namespace

void FrameCamera::registrySetup(const std::string& name, const std::string& keyPath,
                                std::int32_t flags)
{
    calls.push_back(Call("registrySetup", {name, keyPath, N(flags)}));
}

std::int32_t FrameCamera::open()
{
    calls.push_back("open()");
    return openResult;
}

std::int32_t FrameCamera::setting(std::int32_t number, std::int32_t value)
{
    calls.push_back(Call("setting", {N(number), N(value)}));
    return settingResult;
}

std::int32_t FrameCamera::pictureCopy(std::int32_t reserved, std::int32_t bitsPerPixel,
                                      std::uint8_t* destination, std::int32_t& size,
                                      const std::string& options)
{
    // Logs size as the caller passed it, before it is overwritten below. The buffer's address
    // would differ between runs, so only its presence is logged.
    calls.push_back(Call("pictureCopy", {N(reserved), N(bitsPerPixel), destination ? "buffer" : "0",
                                         N(size), options}));
    if (!destination) {
        // Thrown before the queue is touched, so a failed query uses up no frame.
        if (failSizeQuery) {
            throw ControlError("picture copy: no picture");
        }
        // Tested before the pop: the query that takes the last frame succeeds, and the next one
        // ends the source.
        if (endWhenOut && frames_.empty()) {
            throw SourceEnded("end of the test frames");
        }
        if (!frames_.empty()) {
            current_ = std::move(frames_.front());
            frames_.pop_front();
        }
        // Changes only what the caller is told. A caller that sizes its buffer by a report that is
        // too small gets "no room" from the copy.
        size = reportedSize.value_or(std::int32_t(current_.size()));
        return 1;
    }
    if (failCopy) {
        throw ControlError("picture copy: the camera went away");
    }
    if (std::size_t(size) < current_.size()) {
        throw ControlError("picture copy: no room");
    }
    if (!current_.empty()) {  // memcpy from an empty vector's null data is undefined
        std::memcpy(destination, current_.data(), current_.size());
    }
    size = std::int32_t(current_.size());
    return 1;
}

void FrameCamera::pictureFormat(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                std::int32_t reserved)
{
    calls.push_back(Call("pictureFormat", {N(width), N(height), N(bitsPerPixel), N(reserved)}));
}

void FrameCamera::operation25(std::int32_t item, std::int32_t reserved, std::int32_t value)
{
    calls.push_back(Call("operation25", {N(item), N(reserved), N(value)}));
}

void FrameCamera::setProperty47(std::int32_t value)
{
    calls.push_back(Call("setProperty47", {N(value)}));
}

void FrameCamera::setVisible(bool visible)
{
    calls.push_back(Call("setVisible", {visible ? "true" : "false"}));
}

}  // namespace zentrik::testing
