/*
 * Turns a node's capability bits into the reason it cannot be read as a camera, the first matching
 * test deciding, or into an empty string for a readable one.
 */
#include "platform/camera/v4l2/CaptureCapability.h"

#include <linux/videodev2.h>

namespace zentrik::opencv {

std::string CaptureCapabilityFailure(std::uint32_t deviceCaps)
{
    // Tested before the capture bit, since a media-controller node can carry both and would
    // otherwise pass as readable.
    if (deviceCaps & V4L2_CAP_IO_MC) {
        return "a media-controller camera (most CSI and ISP cameras), which only libcamera "
               "reads: use --camera libcamera (--list-cameras lists its ids)";
    }
    if (deviceCaps & V4L2_CAP_VIDEO_CAPTURE) {
        return {};
    }
    if (deviceCaps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) {
        return "a multi-planar capture device, which OpenCV's V4L2 reader cannot read";
    }
    if (deviceCaps & (V4L2_CAP_META_CAPTURE | V4L2_CAP_META_OUTPUT)) {
        return "not a video capture device (a metadata node)";
    }
    if (deviceCaps & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE)) {
        return "not a video capture device (a video output)";
    }
    return "not a video capture device";
}

}  // namespace zentrik::opencv
