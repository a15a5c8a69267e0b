#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/CameraControl.h"

namespace zentrik::testing {

// A camera control for tests that cannot have a real camera: it hands out
// the frames it is given, in order (the last one again once they run out,
// unless it is told to end like a recording),
// and records every call with its arguments, e.g. "setting(8,128)".
class FrameCamera final : public CameraControl {
public:
    void addFrame(std::vector<std::uint8_t> bmp) { frames_.push_back(std::move(bmp)); }

    std::int32_t openResult = 1;
    std::int32_t settingResult = 1;
    bool failSizeQuery = false;
    bool failCopy = false;
    // Once the frames given have been handed out, size queries fail with
    // SourceEnded, as a recording at its end does.
    bool endWhenOut = false;
    // What size queries report instead of the frame's size, when set: a
    // camera control gone wrong.
    std::optional<std::int32_t> reportedSize;

    std::vector<std::string> calls;

    void registrySetup(const std::string& name, const std::string& keyPath,
                       std::int32_t flags) override;
    std::int32_t open() override;
    std::int32_t setting(std::int32_t number, std::int32_t value) override;
    std::int32_t pictureCopy(std::int32_t reserved, std::int32_t bitsPerPixel,
                             std::uint8_t* destination, std::int32_t& size,
                             const std::string& options) override;
    void pictureFormat(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                       std::int32_t reserved) override;
    void operation25(std::int32_t item, std::int32_t reserved, std::int32_t value) override;
    void setProperty47(std::int32_t value) override;
    void setVisible(bool visible) override;

private:
    std::deque<std::vector<std::uint8_t>> frames_;
    std::vector<std::uint8_t> current_;
};

}  // namespace zentrik::testing
