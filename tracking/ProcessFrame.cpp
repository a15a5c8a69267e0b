#include <chrono>

#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

CycleSummary ProcessFrame(CycleWindow& window)
{
    VoteGrid grid;
    std::vector<std::uint8_t> frameBuffer;
    std::int32_t size = 0;
    double meanRed = 0, meanGreen = 0, meanBlue = 0;

    // A monotonic clock: a cycle across midnight shows its true duration.
    const auto start = std::chrono::steady_clock::now();
    window.picture1().clear();
    window.picture2().clear();

    std::string failure;
    GrabFrame(window.quickCam(), frameBuffer, size, &failure);
    window.noteGrabResult(failure);

    CycleSummary summary;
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
    ClearVoteGrid(grid);

    const auto end = std::chrono::steady_clock::now();
    summary.elapsedSeconds = std::chrono::duration<double>(end - start).count();
    window.setTimeText(ElapsedText(summary.elapsedSeconds));
    return summary;
}

}  // namespace zentrik::modImageProcess
