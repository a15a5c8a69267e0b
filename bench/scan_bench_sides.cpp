/*
 * Does the same scan of one frame in two ways and returns both results in the same form, so that
 * they can be timed and compared. RunOurs works on the pictures, grid and sums as it finds them,
 * so the caller resets them between frames. RunOpenCv overwrites its buffers on each call and
 * needs no reset.
 */
#include "bench/scan_bench_sides.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "tracking/GridGeometry.h"
#include "tracking/NumberText.h"

namespace zentrik::bench {

namespace mip = modImageProcess;

void OursState::reset()
{
    frame.clear();
    matches.clear();
    mip::ClearVoteGrid(grid);
    red = green = blue = 0;
}

ScanOutcome RunOurs(const Frame& frame, const mip::ScanTarget& target, OursState& state)
{
    ScanOutcome outcome;
    outcome.matches = mip::ScanPixels(frame.bytes, frame.size, target, state.frame, state.matches,
                                      state.grid, state.red, state.green, state.blue);
    // This needs the grid that ScanPixels has just filled, and leaves the totals in the grid's row
    // 0 as well.
    outcome.bands = mip::TotalColumns(state.grid);
    outcome.direction = mip::WinningDirection(outcome.bands);
    outcome.red = state.red;
    outcome.green = state.green;
    outcome.blue = state.blue;
    return outcome;
}

// The display borrows the memory of displayPixels, which is declared before it and so already
// exists here. Resizing that vector would leave the display pointing at freed memory.
OpenCvState::OpenCvState()
    : mask(mip::kFrameHeight, mip::kFrameWidth, CV_8UC1),
      flipped(mip::kFrameHeight, mip::kFrameWidth, CV_8UC3),
      columnSums(1, mip::kFrameWidth, CV_32SC1),
      displayPixels(std::size_t(mip::kFrameWidth) * mip::kFrameHeight, 0),
      display(mip::kFrameHeight, mip::kFrameWidth, CV_8UC4, displayPixels.data())
{
}

ScanOutcome RunOpenCv(const Frame& frame, const mip::ScanTarget& target, OpenCvState& state)
{
    const std::int32_t tolerance = target.tolerance;
    // Wraps the frame's bytes without copying them. The cast is there because cv::Mat takes a
    // non-const pointer; the image is only read.
    const cv::Mat image(mip::kFrameHeight, mip::kFrameWidth, CV_8UC3,
                        const_cast<std::uint8_t*>(frame.bytes.data() + mip::kHeaderBytes));
    // Both bounds are inclusive and in the image's blue, green, red order. A red target of 200
    // with tolerance 30 accepts 170 to 230.
    cv::inRange(
        image,
        cv::Scalar(target.blue - tolerance, target.green - tolerance, target.red - tolerance),
        cv::Scalar(target.blue + tolerance, target.green + tolerance, target.red + tolerance),
        state.mask);

    cv::reduce(state.mask, state.columnSums, 0, cv::REDUCE_SUM, CV_32S);
    const std::int32_t* columnSums = state.columnSums.ptr<std::int32_t>(0);
    ScanOutcome outcome;
    for (const mip::ColumnRun& run : mip::kColumnRuns) {
        std::int64_t total = 0;
        for (int x = run.begin; x < run.end; ++x) {
            total += columnSums[x];
        }
        // A matching pixel is 255 in the mask, so three matches sum to 765 and divide back to
        // exactly 3.
        outcome.bands[std::size_t(run.column)] = std::int32_t(total / 255);
        outcome.matches += outcome.bands[std::size_t(run.column)];
    }

    // cv::mean multiplies by 1 / count, which can land a hair off a half;
    // the exact channel sum is recovered and divided, as the scan does.
    const cv::Scalar mean = cv::mean(image, state.mask);
    // Without a match the means stay 0, and the division by the count is skipped.
    if (outcome.matches != 0) {
        const double count = double(outcome.matches);
        outcome.blue = RoundHalfEven(std::round(mean[0] * count) / count);
        outcome.green = RoundHalfEven(std::round(mean[1] * count) / count);
        outcome.red = RoundHalfEven(std::round(mean[2] * count) / count);
    }

    // The flip brings the top row first, and the conversion then adds an alpha of 255 to each
    // pixel.
    cv::flip(image, state.flipped, 0);
    cv::cvtColor(state.flipped, state.display, cv::COLOR_BGR2BGRA);

    outcome.direction = mip::WinningDirection(outcome.bands);
    return outcome;
}

}  // namespace zentrik::bench
