#include "platform/camera/libcamera/LibcameraFrame.h"

#include <algorithm>

#include <libcamera/formats.h>
#include <opencv2/imgproc.hpp>

namespace zentrik::opencv {
namespace {

namespace formats = libcamera::formats;

struct Conversion {
    libcamera::PixelFormat format;
    int bytesPerPixel;  // of a pixel pair's average for YUV 4:2:2: 2
    int type;           // of the Mat over the buffer's rows
    int code;           // cv::cvtColor's, or -1 for a plain copy
};

// libcamera names formats as DRM does, by the bits of a little-endian word:
// RGB888 is B, G, R in memory, XBGR8888 R, G, B, X.
constexpr Conversion kConversions[] = {
    {formats::RGB888, 3, CV_8UC3, -1},
    {formats::BGR888, 3, CV_8UC3, cv::COLOR_RGB2BGR},
    {formats::XRGB8888, 4, CV_8UC4, cv::COLOR_BGRA2BGR},
    {formats::ARGB8888, 4, CV_8UC4, cv::COLOR_BGRA2BGR},
    {formats::XBGR8888, 4, CV_8UC4, cv::COLOR_RGBA2BGR},
    {formats::ABGR8888, 4, CV_8UC4, cv::COLOR_RGBA2BGR},
    {formats::YUYV, 2, CV_8UC2, cv::COLOR_YUV2BGR_YUYV},
    {formats::UYVY, 2, CV_8UC2, cv::COLOR_YUV2BGR_UYVY},
};

const Conversion* ConversionOf(const libcamera::PixelFormat& format)
{
    const auto found = std::find_if(std::begin(kConversions), std::end(kConversions),
                                    [&](const Conversion& c) { return c.format == format; });
    return found == std::end(kConversions) ? nullptr : found;
}

}  // namespace

const std::vector<libcamera::PixelFormat>& ConvertibleFormats()
{
    static const std::vector<libcamera::PixelFormat> formats = [] {
        std::vector<libcamera::PixelFormat> all;
        for (const Conversion& conversion : kConversions) {
            all.push_back(conversion.format);
        }
        return all;
    }();
    return formats;
}

libcamera::PixelFormat PreferredFormat(const std::vector<libcamera::PixelFormat>& offered)
{
    for (const libcamera::PixelFormat& format : ConvertibleFormats()) {
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
            return format;
        }
    }
    return {};
}

bool ToBgrFrame(std::span<const std::uint8_t> plane, const FrameLayout& layout, cv::Mat& frame,
                std::string& why)
{
    const Conversion* conversion = ConversionOf(layout.format);
    if (!conversion) {
        why = "frames in " + layout.format.toString() + ", which cannot be converted";
        return false;
    }
    const std::size_t rowBytes = std::size_t(layout.width) * conversion->bytesPerPixel;
    if (layout.width <= 0 || layout.height <= 0 || layout.stride < rowBytes) {
        why = "a frame laid out as " + std::to_string(layout.width) + "x" +
              std::to_string(layout.height) + " with rows of " + std::to_string(layout.stride) +
              " bytes";
        return false;
    }
    // The last row needs its pixels only, not its padding.
    const std::size_t needed = std::size_t(layout.stride) * (layout.height - 1) + rowBytes;
    if (plane.size() < needed) {
        why = "a frame of " + std::to_string(plane.size()) + " bytes where " +
              layout.format.toString() + " at " + std::to_string(layout.width) + "x" +
              std::to_string(layout.height) + " needs " + std::to_string(needed);
        return false;
    }
    // OpenCV reads the rows in place, `stride` apart; nothing writes to them.
    const cv::Mat rows(layout.height, layout.width, conversion->type,
                       const_cast<std::uint8_t*>(plane.data()), layout.stride);
    if (conversion->code < 0) {
        rows.copyTo(frame);
    } else {
        cv::cvtColor(rows, frame, conversion->code);
    }
    return true;
}

}  // namespace zentrik::opencv
