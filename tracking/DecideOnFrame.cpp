/*
 * Turns one grabbed frame into a decision without needing a window. The scan adds its votes to the
 * caller's grid and yields the mean matched colour; the mean shapes the next target, and the
 * grid's column totals pick the direction. The grid must arrive cleared, or old votes would count
 * again.
 */
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

void AdoptMean(Rgb mean, const std::function<void(TargetField, std::uint8_t)>& adopt)
{
    // A mean of 0 leaves its channel alone, so a frame without matches keeps the whole target.
    if (mean.red != 0) {
        adopt(TargetField::RED, mean.red);
    }
    if (mean.green != 0) {
        adopt(TargetField::GREEN, mean.green);
    }
    if (mean.blue != 0) {
        adopt(TargetField::BLUE, mean.blue);
    }
}

FrameDecision DecideOnFrame(std::span<const std::uint8_t> frameBuffer, std::int32_t size,
                            const ScanTarget& target, PictureSurface& frame,
                            PictureSurface& matches, VoteGrid& grid)
{
    FrameDecision decision;
    double meanRed = 0, meanGreen = 0, meanBlue = 0;
    decision.matches =
        ScanPixels(frameBuffer, size, target, frame, matches, grid, meanRed, meanGreen, meanBlue);
    // Each mean is a rounded average of bytes, so it fits: reds 10 and 13 average 11.5 and give
    // 12.
    decision.mean = {std::uint8_t(meanRed), std::uint8_t(meanGreen), std::uint8_t(meanBlue)};
    decision.next = target;
    AdoptMean(decision.mean, [&next = decision.next](TargetField channel, std::uint8_t value) {
        switch (channel) {
        case TargetField::RED: next.red = value; break;
        case TargetField::GREEN: next.green = value; break;
        case TargetField::BLUE: next.blue = value; break;
        case TargetField::BUF: break;
        }
    });
    decision.totals = TotalColumns(grid);
    decision.direction = WinningDirection(decision.totals);
    return decision;
}

}  // namespace zentrik::modImageProcess
