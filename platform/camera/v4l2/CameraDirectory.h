#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zentrik::opencv {

// What a camera is, whichever node it appears under: a camera unplugged and
// plugged back, or unbound and bound again, may come back as another
// /dev/videoN.
struct CameraIdentity {
    std::string driver;
    std::string card;
    std::string bus;

    bool operator==(const CameraIdentity&) const = default;
};

// /dev/video0 first, then the other /dev/videoN that exist, in number order.
std::vector<std::string> CameraCandidates();

// The node's identity when it opens and is a V4L2 device.
std::optional<CameraIdentity> IdentityAt(const std::string& path);

struct CaptureCamera {
    std::string path;
    CameraIdentity identity;
};
// The nodes that can be read as cameras, in candidate order: nodes that
// capture no video, and media-controller nodes, are left out.
std::vector<CaptureCamera> CaptureCameras();

// The node of the capture camera whose card name is `name`, or else the one
// whose card name starts with it. Nothing when no card matches, or several
// start with it; `failure` then says which.
std::optional<std::string> FindCameraByCard(const std::string& name, std::string& failure);

}  // namespace zentrik::opencv
