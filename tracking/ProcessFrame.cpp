#include <chrono>

#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

// Scans the grabbed frame, adopts the mean colour and acts on the direction.
void DecideOnPicture(CycleWindow& window, const std::vector<std::uint8_t>& frameBuffer,
                     std::int32_t size, VoteGrid& grid, CycleSummary& summary)
{
    double meanRed = 0, meanGreen = 0, meanBlue = 0;
    summary.matches = ScanFrame(window.picture1(), window.picture2(), frameBuffer, size, grid,
                                meanRed, meanGreen, meanBlue, window);
    summary.mean = {std::uint8_t(meanRed), std::uint8_t(meanGreen), std::uint8_t(meanBlue)};

    // Each channel by its own test: a mean of 0 leaves its field as it was.
    if (meanRed != 0) {
        window.setFieldText(TargetField::RED, DecimalText(std::int64_t(meanRed)));
    }
    if (meanGreen != 0) {
        window.setFieldText(TargetField::GREEN, DecimalText(std::int64_t(meanGreen)));
    }
    if (meanBlue != 0) {
        window.setFieldText(TargetField::BLUE, DecimalText(std::int64_t(meanBlue)));
    }
    summary.direction = ChooseDirection(grid, window);
}

}  // namespace

CycleSummary ProcessFrame(CycleWindow& window)
{
    VoteGrid grid;
    std::vector<std::uint8_t> frameBuffer;
    std::int32_t size = 0;

    // A monotonic clock: a cycle across midnight shows its true duration.
    const auto start = std::chrono::steady_clock::now();
    window.picture1().clear();
    window.picture2().clear();

    CycleSummary summary;
    GrabFailure failure;
    const bool grabbed = GrabFrame(window.quickCam(), frameBuffer, size, &failure);
    window.noteGrabResult(failure.cause);
    if (grabbed) {
        DecideOnPicture(window, frameBuffer, size, grid, summary);
    } else {
        // An empty frame would be a frame in which nothing matches, and
        // that turns the robot: without a picture it must not move.
        summary.grabFailure = std::move(failure);
        window.setDirectionText(kNoPictureText);
    }
    ClearVoteGrid(grid);

    const auto end = std::chrono::steady_clock::now();
    summary.elapsedSeconds = std::chrono::duration<double>(end - start).count();
    window.setTimeText(ElapsedText(summary.elapsedSeconds));
    return summary;
}

}  // namespace zentrik::modImageProcess
