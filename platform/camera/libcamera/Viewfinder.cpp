/*
 * Settles one viewfinder configuration by negotiation: it takes the camera's own proposal, picks a
 * pixel format that can be converted, then asks for sizes until a validated one covers the picture
 * wanted. ChooseViewfinder hands back a configuration that is validated but not yet applied to the
 * camera, or a null one with the reason in words.
 */
#include "platform/camera/libcamera/Viewfinder.h"

#include <algorithm>

#include "platform/camera/libcamera/LibcameraFrame.h"

namespace zentrik::opencv {
namespace {

// Enough for an alignment of up to 16 pixels, gained a few at a time.
constexpr int kSizeTries = 8;

bool Covers(const libcamera::Size& size, cv::Size least)
{
    return int(size.width) >= least.width && int(size.height) >= least.height;
}

std::string FormatNames(const std::vector<libcamera::PixelFormat>& formats)
{
    std::string names;
    for (const libcamera::PixelFormat& format : formats) {
        names += (names.empty() ? "" : ", ") + format.toString();
    }
    return names.empty() ? "none" : names;
}

}  // namespace

ViewfinderChoice ChooseViewfinder(libcamera::Camera& camera, cv::Size least)
{
    ViewfinderChoice choice;
    choice.config = camera.generateConfiguration({libcamera::StreamRole::Viewfinder});
    if (!choice.config || choice.config->size() != 1) {
        return {nullptr, "no viewfinder stream"};
    }
    // A reference into the configuration, so whatever validate() adjusts is read back through
    // `stream` below.
    libcamera::StreamConfiguration& stream = choice.config->at(0);
    const std::vector<libcamera::PixelFormat> offered = stream.formats().pixelformats();
    const libcamera::PixelFormat format = PreferredFormat(offered);
    if (!format.isValid()) {
        return {nullptr, "a viewfinder only in " + FormatNames(offered) +
                             ", none of which Zentrik converts (it takes " +
                             FormatNames(ConvertibleFormats()) + ")"};
    }
    libcamera::Size wanted(least.width, least.height);
    for (int attempt = 0; attempt < kSizeTries; ++attempt) {
        stream.pixelFormat = format;
        stream.size = wanted;
        // An adjusted configuration is no failure: the format and size it was changed to are
        // judged next.
        if (choice.config->validate() == libcamera::CameraConfiguration::Invalid) {
            return {nullptr, "no viewfinder configuration it accepts"};
        }
        if (!PreferredFormat({stream.pixelFormat}).isValid()) {
            return {nullptr, "a viewfinder that turned " + format.toString() + " into " +
                                 stream.pixelFormat.toString() + ", which Zentrik cannot convert"};
        }
        if (Covers(stream.size, least)) {
            break;
        }
        const libcamera::Size got = stream.size;
        // The shortfall is added to the last request, not to `least`, so requests keep growing.
        // With widths rounded down to multiples of 12 and 160 wanted, 160 gives 156, 164 gives 156
        // again, and 168 gives 168.
        wanted.width += std::max(0, least.width - int(got.width));
        wanted.height += std::max(0, least.height - int(got.height));
    }
    return choice;
}

std::string DescribeViewfinder(const libcamera::StreamConfiguration& stream)
{
    return stream.size.toString() + " " + stream.pixelFormat.toString() + ", rows of " +
           std::to_string(stream.stride) + " bytes";
}

}  // namespace zentrik::opencv
