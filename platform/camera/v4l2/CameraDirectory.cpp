/*
 * Finds camera nodes under /dev and tells which can be read as cameras. The node list feeds the
 * scan that opens each one and keeps those with usable capture capability, and the search by card
 * name picks from that scan's result. Nothing is cached, so every call looks at the devices
 * afresh.
 */
#include "platform/camera/v4l2/CameraDirectory.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/camera/v4l2/CaptureCapability.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik::opencv {

std::vector<std::string> CameraCandidates()
{
    namespace fs = std::filesystem;
    // Number 0 is put in without looking in /dev, so the result is never empty, even when the
    // directory can't be read.
    std::vector<int> numbers{0};
    static const std::regex videoDevice("video([0-9]+)");
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", ignored)) {
        std::smatch match;
        const std::string name = entry.path().filename().string();
        // Zero is already in the list; taking it again would give /dev/video0 twice.
        if (std::regex_match(name, match, videoDevice) && match[1] != "0") {
            numbers.push_back(std::stoi(match[1]));
        }
    }
    // Sorting numbers rather than names puts video2 before video10.
    std::sort(numbers.begin() + 1, numbers.end());
    std::vector<std::string> paths;
    for (int number : numbers) {
        paths.push_back("/dev/video" + std::to_string(number));
    }
    return paths;
}

std::optional<CameraIdentity> IdentityAt(const std::string& path)
{
    int error = 0;
    const V4l2Device device = V4l2Device::open(path, error);
    const auto caps = device.isOpen() ? device.capabilities() : std::nullopt;
    if (!caps) {
        return std::nullopt;
    }
    return CameraIdentity{caps->driver, caps->card, caps->bus};
}

std::vector<CaptureCamera> CaptureCameras()
{
    std::vector<CaptureCamera> cameras;
    for (const std::string& path : CameraCandidates()) {
        int error = 0;
        const V4l2Device device = V4l2Device::open(path, error);
        const auto caps = device.isOpen() ? device.capabilities() : std::nullopt;
        // An empty failure text means that the node can capture.
        if (caps && CaptureCapabilityFailure(caps->deviceCaps).empty()) {
            cameras.push_back({path, {caps->driver, caps->card, caps->bus}});
        }
    }
    return cameras;
}

std::optional<std::string> FindCameraByCard(const std::string& name, std::string& failure)
{
    const std::vector<CaptureCamera> cameras = CaptureCameras();
    // The pointers returned point into `cameras`, which must stay unchanged while they are in use.
    const auto matching = [&](auto matches) {
        std::vector<const CaptureCamera*> found;
        for (const CaptureCamera& camera : cameras) {
            if (matches(camera.identity.card)) {
                found.push_back(&camera);
            }
        }
        return found;
    };
    std::vector<const CaptureCamera*> found =
        matching([&](const std::string& card) { return card == name; });
    // Prefixes count only when no card matches exactly: with cards "Cam" and "Cam Pro", the name
    // "Cam" finds just the first.
    if (found.empty()) {
        // Every string starts with the empty one, so an empty name is kept from matching all
        // cameras here.
        found = matching(
            [&](const std::string& card) { return !name.empty() && card.starts_with(name); });
    }
    if (found.size() == 1) {
        return found.front()->path;
    }
    if (found.empty()) {
        failure = "no camera's card name is or starts with '" + name + "' (see --list-cameras)";
        return std::nullopt;
    }
    // Also reached when several cards have exactly this name, as with two cameras of one model.
    failure = "several cameras answer to '" + name + "':";
    for (const CaptureCamera* camera : found) {
        failure += " " + camera->path + " ('" + camera->identity.card + "' at " +
                   camera->identity.bus + ")";
    }
    failure += "; name one by its node";
    return std::nullopt;
}

}  // namespace zentrik::opencv
