/*
 * Ranks the modes a camera offers, and names formats and picks sizes along the way.
 * RankCaptureModes() drops modes of an unreadable format, too small a size or another shape than
 * the largest, then sorts the rest with Better(); ChooseCaptureMode() takes the first of them.
 * SizeInRange() applies the same shape test to reduce a range of sizes to one. Nothing here opens
 * a device or keeps state between calls.
 */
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
// The order has no meaning here: these formats all cost the same in ConversionCost(), one more
// than MJPEG.
constexpr std::uint32_t kOtherConvertedFormats[] = {
    V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_UYVY,    V4L2_PIX_FMT_YUV420,  V4L2_PIX_FMT_YVU420,
    V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_YUV411P, V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SN9C10X, V4L2_PIX_FMT_GREY,    V4L2_PIX_FMT_Y10,
    V4L2_PIX_FMT_Y16,
};

// 0 for the cheapest; formats OpenCV does not convert are never ranked.
int ConversionCost(std::uint32_t pixelFormat)
{
    // The cost is the place in kPreferredFormats, so reordering that table changes the ranking.
    // YUYV gives 2; a format not in the table gives 4, the table's size, which OpenCvConverts()
    // tests for.
    const auto* preferred =
        std::find(std::begin(kPreferredFormats), std::end(kPreferredFormats), pixelFormat);
    return int(preferred - std::begin(kPreferredFormats));
}

// Within 1%: 854x480 counts as 16:9.
bool SameShape(FrameSize a, FrameSize b)
{
    // Cross products instead of ratios, so a height of 0 divides nothing. For 854x480 and
    // 1920x1080 they are 922320 and 921600, 720 apart where 9216 is allowed; 640x480 gives 691200
    // and fails.
    const double wide = double(a.width) * b.height;
    const double high = double(b.width) * a.height;
    return std::abs(wide - high) <= 0.01 * high;
}

bool SameShape(const CaptureMode& a, const CaptureMode& b)
{
    return SameShape(FrameSize{a.width, a.height}, FrameSize{b.width, b.height});
}

bool OnSteps(int value, int minimum, int maximum, int step)
{
    return value >= minimum && value <= maximum && (value - minimum) % step == 0;
}

// The first value on the range's steps at or above `least`.
int FirstStepFrom(int least, int minimum, int step)
{
    // Rounds up to a whole step: at least 330 from a minimum of 320 in steps of 16 gives 336.
    return least <= minimum ? minimum : minimum + (least - minimum + step - 1) / step * step;
}

// The range's step nearest `wanted`, within its ends.
int NearestStep(double wanted, int minimum, int maximum, int step)
{
    const double steps = std::nearbyint((wanted - minimum) / step);
    // The clamp matters when the maximum is not on a step: from 120 in steps of 8, a wanted 181
    // rounds to 184, which a maximum of 180 brings back to 180.
    return std::clamp(int(minimum + steps * step), minimum, maximum);
}

// a's frame rate compared with b's, exactly: the intervals' fractions. An
// unknown rate is below every known one.
int CompareRates(const CaptureMode& a, const CaptureMode& b)
{
    if (a.rateKnown() != b.rateKnown()) {
        return a.rateKnown() ? 1 : -1;
    }
    // fps = denominator / numerator
    const auto left = std::uint64_t(a.intervalDenominator) * b.intervalNumerator;
    // 64 bits hold the product of any two 32-bit values. For 1/30 against 1001/30000 the products
    // are 30030 and 30000, so 30 fps ranks above 29.97, with no rounding involved.
    const auto right = std::uint64_t(b.intervalDenominator) * a.intervalNumerator;
    return left < right ? -1 : left > right ? 1 : 0;
}

std::int64_t Area(const CaptureMode& mode)
{
    return std::int64_t(mode.width) * mode.height;
}

// Whether a serves pictures better than b.
bool Better(const CaptureMode& a, const CaptureMode& b)
{
    // The rate outweighs the format: 640x360 MJPEG at 60 fps comes before 640x360 BGR24 at 30 fps.
    // A smaller area can win at equal rates because sizes below the least were dropped before
    // sorting.
    if (const int rate = CompareRates(a, b); rate != 0) {
        return rate > 0;
    }
    if (Area(a) != Area(b)) {
        return Area(a) < Area(b);
    }
    return ConversionCost(a.pixelFormat) < ConversionCost(b.pixelFormat);
}

}  // namespace

double CaptureMode::fps() const
{
    return rateKnown() ? double(intervalDenominator) / intervalNumerator : 0;
}

std::string CaptureMode::describe() const
{
    const std::string size =
        std::to_string(width) + "x" + std::to_string(height) + " " + PixelFormatName(pixelFormat);
    if (!rateKnown()) {
        return size + " at an unknown rate";
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", fps());
    std::string rateText = rate;
    // The two decimals guarantee a point, so only zeros after it are cut: "12.50" becomes "12.5",
    // and "100.00" becomes "100." and then "100".
    rateText.erase(rateText.find_last_not_of('0') + 1);
    if (rateText.back() == '.') {
        rateText.pop_back();
    }
    return size + " at " + rateText + " fps";
}

std::optional<FrameSize> SizeInRange(const FrameSizeRange& range,
                                     const std::optional<FrameSize>& current, FrameSize least)
{
    // A step of 0 would divide by zero in the step helpers and keep the loop below from advancing.
    const FrameSize step{std::max(range.step.width, 1), std::max(range.step.height, 1)};
    const auto inRange = [&](FrameSize size) {
        return OnSteps(size.width, range.minimum.width, range.maximum.width, step.width) &&
               OnSteps(size.height, range.minimum.height, range.maximum.height, step.height);
    };
    // The current size is taken even when it is below `least`; RankCaptureModes() filters on size
    // later.
    if (current && inRange(*current)) {
        return current;
    }
    const FrameSize& largest = range.maximum;
    if (largest.width <= 0 || largest.height <= 0) {
        return std::nullopt;
    }
    // For 160x120 to 1920x1080 in steps of 16x8 and at least 400x200, width 400 wants a height of
    // 225, the nearest step is 224, and 400x224 is within 1% of the shape and is returned.
    for (int width = FirstStepFrom(least.width, range.minimum.width, step.width);
         width <= largest.width; width += step.width) {
        const double wanted = double(width) * largest.height / largest.width;
        const FrameSize size{
            width, NearestStep(wanted, range.minimum.height, largest.height, step.height)};
        if (size.height >= least.height && SameShape(size, largest)) {
            return size;
        }
    }
    return std::nullopt;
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
    // The first character is in the lowest byte. Unprintable bytes show as '?', and padding blanks
    // are cut, so 'Y', '1', '6', ' ' reads "Y16".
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

std::vector<CaptureMode> RankCaptureModes(const std::vector<CaptureMode>& offered, int leastWidth,
                                          int leastHeight)
{
    if (offered.empty()) {
        return {};
    }
    // Taken over all modes offered, even in formats OpenCV does not convert, since it stands for
    // the shape of the whole picture. The list must not be empty here, or there is nothing to
    // refer to.
    const CaptureMode& largest = *std::max_element(
        offered.begin(), offered.end(),
        [](const CaptureMode& a, const CaptureMode& b) { return Area(a) < Area(b); });
    std::vector<CaptureMode> ranked;
    for (const CaptureMode& mode : offered) {
        if (OpenCvConverts(mode.pixelFormat) && mode.width >= leastWidth &&
            mode.height >= leastHeight && SameShape(mode, largest) &&
            std::find(ranked.begin(), ranked.end(), mode) == ranked.end()) {
            ranked.push_back(mode);
        }
    }
    // Stable, so modes that tie, such as two formats outside the preferred table, keep the order
    // the camera listed them in.
    std::stable_sort(ranked.begin(), ranked.end(), Better);
    return ranked;
}

std::optional<CaptureMode> ChooseCaptureMode(const std::vector<CaptureMode>& offered,
                                             int leastWidth, int leastHeight)
{
    const std::vector<CaptureMode> ranked = RankCaptureModes(offered, leastWidth, leastHeight);
    return ranked.empty() ? std::nullopt : std::optional<CaptureMode>(ranked.front());
}

}  // namespace zentrik::opencv
