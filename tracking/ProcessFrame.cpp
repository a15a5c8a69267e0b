#include <chrono>
#include <exception>

#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Scans the grabbed frame and adopts the mean colour; returns the direction
// to act on.
Direction DecideOnPicture(CycleWindow& window, const std::vector<std::uint8_t>& frameBuffer,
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
    return decision.direction;
}

}  // namespace

void ProcessFrame(CycleWindow& window, CycleSummary& summary)
{
    summary = CycleSummary{};
    VoteGrid grid;
    std::vector<std::uint8_t> frameBuffer;
    std::int32_t size = 0;

    // A monotonic clock: a cycle across midnight shows its true duration.
    const auto start = Clock::now();
    window.picture1().clear();
    window.picture2().clear();

    GrabFailure failure;
    const bool grabbed = GrabFrame(window.quickCam(), frameBuffer, size, &failure);
    window.noteGrabResult(failure.cause);
    if (grabbed) {
        const Direction direction = DecideOnPicture(window, frameBuffer, size, grid, summary);
        summary.frame = std::move(frameBuffer);
        try {
            ActOnDirection(direction, window);
        } catch (const std::exception& error) {
            summary.linkFailure = error.what();
            summary.elapsedSeconds = SecondsSince(start);
            throw;
        }
    } else {
        // An empty frame would be a frame in which nothing matches, and
        // that turns the robot: without a picture it must not move.
        summary.grabFailure = std::move(failure);
        window.setDirectionText(kNoPictureText);
    }
    ClearVoteGrid(grid);

    summary.elapsedSeconds = SecondsSince(start);
    window.setTimeText(ElapsedText(summary.elapsedSeconds));
}

CycleSummary ProcessFrame(CycleWindow& window)
{
    CycleSummary summary;
    ProcessFrame(window, summary);
    return summary;
}

}  // namespace zentrik::modImageProcess
