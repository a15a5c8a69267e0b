#include "platform/camera/v4l2/CaptureMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <linux/videodev2.h>

namespace zentrik::opencv {
namespace {

// The formats OpenCV's V4L2 reader converts, cheapest first: BGR24 is
// copied, RGB24 swapped, YUYV converted, MJPEG decoded.
constexpr std::uint32_t kPreferredFormats[] = {
    V4L2_PIX_FMT_BGR24,
    V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_YUYV,
    V4L2_PIX_FMT_MJPEG,
};
constexpr std::uint32_t kOtherConvertedFormats[] = {
    V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_UYVY,    V4L2_PIX_FMT_YUV420,  V4L2_PIX_FMT_YVU420,
    V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_YUV411P, V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SN9C10X, V4L2_PIX_FMT_GREY,    V4L2_PIX_FMT_Y10,
    V4L2_PIX_FMT_Y16,
};

// 0 for the cheapest; formats OpenCV does not convert are never ranked.
int ConversionCost(std::uint32_t pixelFormat)
{
    const auto* preferred =
        std::find(std::begin(kPreferredFormats), std::end(kPreferredFormats), pixelFormat);
    return int(preferred - std::begin(kPreferredFormats));
}

// Within 1%: 854x480 counts as 16:9.
bool SameShape(const CaptureMode& a, const CaptureMode& b)
{
    const double wide = double(a.width) * b.height;
    const double high = double(b.width) * a.height;
    return std::abs(wide - high) <= 0.01 * high;
}

// a's frame rate compared with b's, exactly: the intervals' fractions.
int CompareRates(const CaptureMode& a, const CaptureMode& b)
{
    // fps = denominator / numerator
    const auto left = std::uint64_t(a.intervalDenominator) * b.intervalNumerator;
    const auto right = std::uint64_t(b.intervalDenominator) * a.intervalNumerator;
    return left < right ? -1 : left > right ? 1 : 0;
}

std::int64_t Area(const CaptureMode& mode)
{
    return std::int64_t(mode.width) * mode.height;
}

}  // namespace

double CaptureMode::fps() const
{
    return intervalNumerator == 0 ? 0 : double(intervalDenominator) / intervalNumerator;
}

std::string CaptureMode::describe() const
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", fps());
    std::string rateText = rate;
    rateText.erase(rateText.find_last_not_of('0') + 1);
    if (rateText.back() == '.') {
        rateText.pop_back();
    }
    return std::to_string(width) + "x" + std::to_string(height) + " " +
           PixelFormatName(pixelFormat) + " at " + rateText + " fps";
}

std::string PixelFormatName(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_BGR24: return "BGR24";
    case V4L2_PIX_FMT_RGB24: return "RGB24";
    case V4L2_PIX_FMT_MJPEG: return "MJPEG";
    default: break;
    }
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((pixelFormat >> shift) & 0xff);
        name += c >= ' ' && c <= '~' ? c : '?';
    }
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

bool OpenCvConverts(std::uint32_t pixelFormat)
{
    return ConversionCost(pixelFormat) < int(std::size(kPreferredFormats)) ||
           std::find(std::begin(kOtherConvertedFormats), std::end(kOtherConvertedFormats),
                     pixelFormat) != std::end(kOtherConvertedFormats);
}

bool KeptCompressed(std::uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

std::optional<CaptureMode> ChooseCaptureMode(const std::vector<CaptureMode>& offered,
                                             int leastWidth, int leastHeight)
{
    if (offered.empty()) {
        return std::nullopt;
    }
    const CaptureMode& largest = *std::max_element(
        offered.begin(), offered.end(),
        [](const CaptureMode& a, const CaptureMode& b) { return Area(a) < Area(b); });
    const CaptureMode* best = nullptr;
    for (const CaptureMode& mode : offered) {
        if (!OpenCvConverts(mode.pixelFormat) || mode.intervalNumerator == 0 ||
            mode.width < leastWidth || mode.height < leastHeight || !SameShape(mode, largest)) {
            continue;
        }
        if (!best) {
            best = &mode;
            continue;
        }
        const int rate = CompareRates(mode, *best);
        if (rate != 0) {
            best = rate > 0 ? &mode : best;
        } else if (Area(mode) != Area(*best)) {
            best = Area(mode) < Area(*best) ? &mode : best;
        } else if (ConversionCost(mode.pixelFormat) < ConversionCost(best->pixelFormat)) {
            best = &mode;
        }
    }
    return best ? std::optional<CaptureMode>(*best) : std::nullopt;
}

}  // namespace zentrik::opencv
