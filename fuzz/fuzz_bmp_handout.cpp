// The picture copy's hand-out for arbitrary camera frames: whatever the
// frame's size, pixel type and contents, FitToFormat and WriteBmp24 must
// give a BMP file of exactly the format's size, with the header that size
// and format call for, pixels the frame's own where no scaling was needed,
// and scaled pixels that are means of the frame's (so within its range).
//
// Input (FuzzedDataProvider): the pixel contents, tiled over the frame;
// from the end, the frame's type, its size, whether it is a view into a
// larger image, and the format's size.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz/FuzzCheck.h"
#include "platform/ControlError.h"
#include "platform/camera/shared/BmpPicture.h"
#include "platform/camera/view/FrameConversion.h"

using namespace zentrik;

namespace {

// Frames cameras and streams deliver, and two the conversion must refuse.
constexpr int kFrameTypes[] = {CV_8UC1,  CV_8UC3,  CV_8UC4, CV_16UC1,
                               CV_16UC3, CV_16UC4, CV_8UC2, CV_32FC1};
constexpr int kLargestFrame = 2000;
constexpr int kLargestFormat = 640;

bool Convertible(int type)
{
    const int depth = CV_MAT_DEPTH(type), channels = CV_MAT_CN(type);
    return (depth == CV_8U || depth == CV_16U) && (channels == 1 || channels == 3 || channels == 4);
}

// Fills the frame's rows with `bytes` repeated, the pattern running on from
// one row to the next.
void Tile(cv::Mat& frame, const std::vector<std::uint8_t>& bytes)
{
    const std::size_t rowBytes = frame.cols * frame.elemSize();
    // The pattern repeated over a row's length and one more period, so that a
    // row starting anywhere in the period is one copy.
    std::vector<std::uint8_t> run(rowBytes + bytes.size());
    std::copy(bytes.begin(), bytes.end(), run.begin());
    for (std::size_t filled = bytes.size(); filled < run.size(); filled *= 2) {
        std::copy_n(run.begin(), std::min(filled, run.size() - filled), run.begin() + filled);
    }
    std::size_t next = 0;
    for (int y = 0; y < frame.rows; ++y) {
        std::copy_n(run.data() + next, rowBytes, frame.ptr<std::uint8_t>(y));
        next = (next + rowBytes) % bytes.size();
    }
}

// The lowest and highest value of each source channel, raw. A checking
// loop over up to 16 million samples of memory the frame owns: left out of
// the coverage hooks and the address checks, which would make it the bulk of
// each run and teach the fuzzer nothing.
// (Plain arrays and operators only: a function under other sanitizer
// settings is not inlined into this one.)
template <typename Sample>
__attribute__((no_sanitize("coverage", "address"))) void ChannelRanges(const cv::Mat& frame,
                                                                       int (&low)[4],
                                                                       int (&high)[4])
{
    const int channels = frame.channels();
    for (int c = 0; c < 4; ++c) {
        low[c] = INT_MAX;
        high[c] = INT_MIN;
    }
    for (int y = 0; y < frame.rows; ++y) {
        const Sample* sample = reinterpret_cast<const Sample*>(frame.data + frame.step[0] * y);
        for (int x = 0; x < frame.cols; ++x) {
            for (int c = 0; c < channels; ++c, ++sample) {
                const int value = *sample;
                low[c] = value < low[c] ? value : low[c];
                high[c] = value > high[c] ? value : high[c];
            }
        }
    }
}

// A 16-bit value scaled to 8 bits, to the nearest value.
int EightBit(int value, int depth)
{
    return depth == CV_8U ? value : int(std::lround(value / 257.0));
}

// A source pixel's channel as the 8-bit blue, green or red value the
// picture should carry: grey stands for all three, alpha is dropped,
// 16 bits scale to 8 to the nearest value.
int EightBitChannel(const cv::Mat& frame, int x, int y, int bgr)
{
    const int channel = frame.channels() == 1 ? 0 : bgr;
    if (frame.depth() == CV_8U) {
        return frame.ptr<std::uint8_t>(y)[x * frame.channels() + channel];
    }
    const int wide = frame.ptr<std::uint16_t>(y)[x * frame.channels() + channel];
    return int(std::lround(wide / 257.0));
}

std::uint32_t Read32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}
std::uint32_t Read16(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}

void CheckHeader(const std::uint8_t* bmp, std::int64_t fileBytes, int width, int height)
{
    const std::int64_t imageBytes = fileBytes - opencv::kBmpHeaderBytes;
    FUZZ_CHECK(bmp[0] == 'B' && bmp[1] == 'M', "the picture does not start with BM");
    FUZZ_CHECK(Read32(bmp + 2) == std::uint32_t(fileBytes),
               "the header gives %u bytes for a %lld-byte file", Read32(bmp + 2),
               static_cast<long long>(fileBytes));
    FUZZ_CHECK(Read32(bmp + 6) == 0, "reserved fields are not zero");
    FUZZ_CHECK(Read32(bmp + 10) == 54, "the pixels start at %u, not 54", Read32(bmp + 10));
    FUZZ_CHECK(Read32(bmp + 14) == 40, "the info header is %u bytes, not 40", Read32(bmp + 14));
    FUZZ_CHECK(
        Read32(bmp + 18) == std::uint32_t(width) && Read32(bmp + 22) == std::uint32_t(height),
        "the header gives %u x %u for a %d x %d format", Read32(bmp + 18), Read32(bmp + 22), width,
        height);
    FUZZ_CHECK(Read16(bmp + 26) == 1 && Read16(bmp + 28) == 24, "planes %u, bits %u: not 1 and 24",
               Read16(bmp + 26), Read16(bmp + 28));
    FUZZ_CHECK(Read32(bmp + 30) == 0, "compression %u, not none", Read32(bmp + 30));
    FUZZ_CHECK(Read32(bmp + 34) == std::uint32_t(imageBytes),
               "the header gives %u image bytes, not %lld", Read32(bmp + 34),
               static_cast<long long>(imageBytes));
    FUZZ_CHECK(std::all_of(bmp + 38, bmp + 54, [](std::uint8_t b) { return b == 0; }),
               "resolution or palette counts are set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    FuzzedDataProvider input(data, bytes);
    const int type = input.PickValueInArray(kFrameTypes);
    // Every size up to the largest, but small ones often: a large frame
    // takes a hundred times longer to convert and check.
    const int extent = input.PickValueInArray({16, 240, kLargestFrame});
    const int frameWidth = input.ConsumeIntegralInRange(1, extent);
    const int frameHeight = input.ConsumeIntegralInRange(1, extent);
    const bool view = input.ConsumeBool();
    const int width = input.ConsumeIntegralInRange(1, kLargestFormat);
    const int height = input.ConsumeIntegralInRange(1, kLargestFormat);
    std::vector<std::uint8_t> contents = input.ConsumeRemainingBytes<std::uint8_t>();
    if (contents.empty()) {
        contents.push_back(0);
    }

    // A view into a larger image has rows that are not contiguous, as a
    // cropped camera frame's are.
    cv::Mat whole(frameHeight + (view ? 3 : 0), frameWidth + (view ? 5 : 0), type,
                  cv::Scalar::all(0));
    cv::Mat frame = view ? whole(cv::Rect(2, 1, frameWidth, frameHeight)) : whole;
    Tile(frame, contents);

    opencv::FitBuffers work;
    cv::Mat fitted;
    try {
        fitted = opencv::FitToFormat(frame, {width, height}, work);
    } catch (const ControlError&) {
        FUZZ_CHECK(!Convertible(type), "a frame of type %d was refused", type);
        return 0;
    }
    FUZZ_CHECK(Convertible(type), "a frame of type %d was not refused", type);
    FUZZ_CHECK(fitted.type() == CV_8UC3 && fitted.cols == width && fitted.rows == height,
               "fitted to type %d, %d x %d, not 8-bit BGR %d x %d", fitted.type(), fitted.cols,
               fitted.rows, width, height);

    const std::int64_t fileBytes = opencv::BmpFileBytes(width, height);
    const std::int64_t rowBytes = opencv::BmpRowBytes(width);
    FUZZ_CHECK(rowBytes % 4 == 0 && rowBytes >= 3 * width && rowBytes < 3 * width + 4,
               "a row of %d pixels takes %lld bytes", width, static_cast<long long>(rowBytes));
    FUZZ_CHECK(fileBytes == 54 + rowBytes * height, "the file size is not header plus rows");
    // Exactly the file's size, so that AddressSanitizer sees any write past it.
    const auto bmp = std::make_unique<std::uint8_t[]>(std::size_t(fileBytes));
    opencv::WriteBmp24(fitted, bmp.get());
    CheckHeader(bmp.get(), fileBytes, width, height);

    // Each scaled pixel is a mean of source pixels, so each channel stays
    // within the range the source's channel spans.
    const bool sameSize = frameWidth == width && frameHeight == height;
    std::array<int, 3> low{}, high{};
    if (!sameSize) {
        int rawLow[4], rawHigh[4];
        if (frame.depth() == CV_8U) {
            ChannelRanges<std::uint8_t>(frame, rawLow, rawHigh);
        } else {
            ChannelRanges<std::uint16_t>(frame, rawLow, rawHigh);
        }
        for (int c = 0; c < 3; ++c) {
            const int source = frame.channels() == 1 ? 0 : c;  // grey stands for all three
            low[c] = EightBit(rawLow[source], frame.depth());
            high[c] = EightBit(rawHigh[source], frame.depth());
        }
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bmp.get() + 54 + rowBytes * (height - 1 - y);  // bottom-up
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int value = row[3 * x + c];
                if (sameSize) {
                    FUZZ_CHECK(value == EightBitChannel(frame, x, y, c),
                               "pixel (%d, %d) channel %d is %d, the frame's is %d", x, y, c, value,
                               EightBitChannel(frame, x, y, c));
                } else {
                    FUZZ_CHECK(value >= low[c] && value <= high[c],
                               "scaled pixel (%d, %d) channel %d is %d, outside the frame's %d..%d",
                               x, y, c, value, low[c], high[c]);
                }
            }
        }
        FUZZ_CHECK(
            std::all_of(row + 3 * width, row + rowBytes, [](std::uint8_t b) { return b == 0; }),
            "row %d's padding is not zero", y);
    }
    return 0;
}
