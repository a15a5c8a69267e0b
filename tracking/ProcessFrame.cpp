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
    const ScanTarget target = ReadTargetFields(window);
    summary.target = target;
    const FrameDecision decision =
        DecideOnFrame(frameBuffer, size, target, window.picture1(), window.picture2(), grid);
    window.picture1().present();
    window.picture2().present();
    summary.matches = decision.matches;
    summary.mean = decision.mean;
    AdoptMean(decision.mean, [&window](TargetField channel, std::uint8_t value) {
        window.setFieldText(channel, DecimalText(value));
    });
    summary.direction = decision.direction;
    ActOnDirection(decision.direction, window);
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
        summary.frame = std::move(frameBuffer);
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
