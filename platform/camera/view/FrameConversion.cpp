#include "platform/camera/view/FrameConversion.h"

#include <algorithm>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/ControlError.h"
#include "platform/camera/view/FrameHalving.h"
#include "platform/camera/view/NearestWords.h"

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

LiveFeed::Landed ToViewPicture(const cv::Mat& frame, QSize box, ViewBuffers& work,
                               LiveFeed::Picture& picture, const LiveFeed::Rows* rows)
{
    if (frame.empty() || box.isEmpty()) {
        return LiveFeed::Landed::Nowhere;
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
    if (rows && rows->size == QSize(size.width, size.height)) {
        NearestToWords(*source, work.columns, *rows, WordStores::Streamed);
        return LiveFeed::Landed::InRows;
    }
    NearestToWords(*source, size, work.columns, picture);
    return LiveFeed::Landed::InPicture;
}

}  // namespace zentrik::opencv
