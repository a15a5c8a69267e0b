#include "platform/opencv/FrameConversion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/ControlError.h"
#include "platform/opencv/FrameHalving.h"

namespace zentrik::opencv {
namespace {

const cv::Mat& AsEightBit(const cv::Mat& frame, cv::Mat& buffer)
{
    if (frame.depth() == CV_8U) {
        return frame;
    }
    if (frame.depth() == CV_16U) {
        frame.convertTo(buffer, CV_8U, 1.0 / 257);
        return buffer;
    }
    throw ControlError("cannot convert a camera frame of pixel depth " +
                       std::to_string(frame.depth()) +
                       " (OpenCV depth code); only 8- and 16-bit frames are supported");
}

void ToBgr(const cv::Mat& frame, cv::Mat& bgr)
{
    switch (frame.channels()) {
    case 1: cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR); return;
    case 4: cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR); return;
    default:
        throw ControlError("cannot convert a camera frame of " + std::to_string(frame.channels()) +
                           " channels; only grey, 3- and 4-channel frames are supported");
    }
}

// Area averaging to `size`. OpenCV halves (each pixel the mean of a 2 x 2
// block) on a fast path several times quicker than a larger shrink, so a
// frame twice the size or more, in whole multiples, is halved first:
// 640 x 480 to 160 x 120 as two halvings, the same means but for rounding.
void ShrinkByArea(const cv::Mat& frame, cv::Size size, FitBuffers& work)
{
    const cv::Mat* source = &frame;
    while (source->cols % (2 * size.width) == 0 && source->rows % (2 * size.height) == 0) {
        cv::Mat& half = source == &work.halved ? work.scaled : work.halved;
        cv::resize(*source, half, {source->cols / 2, source->rows / 2}, 0, 0, cv::INTER_AREA);
        source = &half;
    }
    if (source->size() != size) {
        cv::Mat& target = source == &work.scaled ? work.halved : work.scaled;
        cv::resize(*source, target, size, 0, 0, cv::INTER_AREA);
        source = &target;
    }
    if (source != &work.scaled) {
        std::swap(work.scaled, work.halved);
    }
}

}  // namespace

cv::Mat FitToFormat(const cv::Mat& frame, cv::Size size, FitBuffers& work)
{
    const cv::Mat& eightBit = AsEightBit(frame, work.eightBit);
    // Scale before converting channels: a grey frame scales at a third of the cost.
    const cv::Mat* scaled = &eightBit;
    if (eightBit.size() != size) {
        ShrinkByArea(eightBit, size, work);
        scaled = &work.scaled;
    }
    if (scaled->channels() == 3) {
        return *scaled;
    }
    ToBgr(*scaled, work.bgr);
    return work.bgr;
}

namespace {

// `bgr` (8-bit, 3 channels) at `size` by the nearest pixel, as 0xFFRRGGBB
// words.
void NearestToWords(const cv::Mat& bgr, cv::Size size, std::vector<int>& columns,
                    LiveFeed::Picture& picture)
{
    columns.resize(std::size_t(size.width));
    for (int x = 0; x < size.width; ++x) {
        columns[std::size_t(x)] = 3 * int((2 * std::int64_t(x) + 1) * bgr.cols / (2 * size.width));
    }
    // A pixel is read as four bytes, its own and the next, which every pixel
    // has but the last of the last row.
    const auto lastPixel = std::find(columns.begin(), columns.end(), 3 * (bgr.cols - 1));
    picture.width = size.width;
    picture.height = size.height;
    picture.pixels.resize(std::size_t(size.width) * std::size_t(size.height));
    std::uint32_t* out = picture.pixels.data();
    for (int y = 0; y < size.height; ++y) {
        const int sourceRow = int((2 * std::int64_t(y) + 1) * bgr.rows / (2 * size.height));
        const std::uint8_t* row = bgr.ptr(sourceRow);
        const auto wordsEnd = sourceRow == bgr.rows - 1 ? lastPixel : columns.end();
        for (auto column = columns.begin(); column != wordsEnd; ++column) {
            std::uint32_t word;
            std::memcpy(&word, row + *column, sizeof word);
            *out++ = 0xFF000000u | word;
        }
        for (auto column = wordsEnd; column != columns.end(); ++column) {
            const std::uint8_t* pixel = row + *column;
            *out++ = 0xFF000000u | std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 |
                     pixel[0];
        }
    }
}

}  // namespace

bool ToViewPicture(const cv::Mat& frame, QSize box, ViewBuffers& work, LiveFeed::Picture& picture)
{
    if (frame.empty() || box.isEmpty()) {
        return false;
    }
    const QSize fitted = QSize(frame.cols, frame.rows).scaled(box, Qt::KeepAspectRatio);
    const cv::Size size(std::max(1, fitted.width()), std::max(1, fitted.height()));

    // Halved by area while that leaves at least 95 % of the size wanted
    // (640 x 480 to 160 x 120 for 168 x 126). INTER_AREA at any other ratio
    // costs many times as much (1.4 ms for 640 x 480 to 168 x 126), and the
    // cheaper filters alias fine detail into false patterns. The last few
    // per cent, a stretch or a shrink of less than a half, take the nearest
    // pixel.
    const cv::Mat* source = &AsEightBit(frame, work.eightBit);
    for (int next = 0;
         source->cols / 2 * 20 >= size.width * 19 && source->rows / 2 * 20 >= size.height * 19;
         next ^= 1) {
        HalveByArea(*source, work.halves[next]);
        source = &work.halves[next];
    }
    if (source->channels() != 3) {
        ToBgr(*source, work.bgr);
        source = &work.bgr;
    }
    NearestToWords(*source, size, work.columns, picture);
    return true;
}

}  // namespace zentrik::opencv
