/*
 * Builds the text that lists the capture cameras with their inputs and modes. Each camera found by
 * the directory scan is opened again, because the scan hands over only paths and identities. The
 * helpers then turn what the device reports into indented lines beneath the camera's heading.
 */
#include "platform/camera/v4l2/CameraListing.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/camera/v4l2/CameraDirectory.h"
#include "platform/camera/v4l2/CaptureMode.h"
#include "platform/camera/v4l2/V4l2Device.h"

namespace zentrik::opencv {
namespace {

std::string Rate(const CaptureMode& mode)
{
    // Keeps a zero or negative rate from being printed as a number; %g below drops trailing zeros,
    // so 30 gives "30" and 7.5 gives "7.5".
    if (mode.fps() <= 0) {
        return "unknown";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", mode.fps());
    return text;
}

std::string Inputs(const V4l2Device& device)
{
    const std::vector<std::string> names = device.inputs();
    const std::optional<int> current = device.currentInput();
    std::string line = "  inputs:";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The mark is left out for a lone input, and an unknown current input equals no index.
        line += (i ? ", " : " ") + std::to_string(i) + " '" + names[i] + "'" +
                (current == int(i) && names.size() > 1 ? " (current)" : "");
    }
    return names.empty() ? "  inputs: none listed\n" : line + "\n";
}

// Consecutive modes of one format and size share a line: "320x180 BGR24 at
// 60, 30 fps".
std::string Modes(const std::vector<CaptureMode>& modes)
{
    const std::optional<CaptureMode> best = ChooseCaptureMode(modes, 160, 120);
    std::string text;
    // The inner loop does the advancing, and always by at least one, since `first` matches itself.
    // 640x480 at 30 and 15 followed by 320x240 at 30, all in one format, gives two lines.
    for (std::size_t i = 0; i < modes.size();) {
        const CaptureMode& first = modes[i];
        std::string rates;
        bool hasBest = false;
        for (; i < modes.size() && modes[i].pixelFormat == first.pixelFormat &&
               modes[i].width == first.width && modes[i].height == first.height;
             ++i) {
            rates += (rates.empty() ? "" : ", ") + Rate(modes[i]);
            // With no best mode this comparison is false, so `*best` is read below only when it
            // holds a value.
            hasBest = hasBest || modes[i] == best;
        }
        text += "  " + std::to_string(first.width) + "x" + std::to_string(first.height) + " " +
                PixelFormatName(first.pixelFormat) + " at " + rates + " fps" +
                (hasBest ? "  <- best, at " + Rate(*best) + " fps" : "") + "\n";
    }
    return modes.empty() ? "  modes: none listed\n" : text;
}

}  // namespace

CameraListing ListCaptureCameras()
{
    CameraListing listing;
    for (const CaptureCamera& camera : CaptureCameras()) {
        int error = 0;
        const V4l2Device device = V4l2Device::open(camera.path, error);
        if (!device.isOpen()) {
            continue;  // gone since it was found
        }
        // Set only after the device opens, so if every camera found has since gone, the text still
        // says that there is none.
        listing.any = true;
        listing.text += camera.path + ": '" + camera.identity.card + "', driver " +
                        camera.identity.driver + ", bus " + camera.identity.bus + "\n" +
                        Inputs(device) + Modes(device.modes());
    }
    if (!listing.any) {
        listing.text = "no capture camera found: no /dev/video* node captures video\n";
    }
    return listing;
}

}  // namespace zentrik::opencv
