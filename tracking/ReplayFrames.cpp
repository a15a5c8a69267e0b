/*
 * Reruns the decisions over stored pictures, handing each cycle's resulting target to the next.
 * Surfaces, grid and target live across the loop, so the order of its steps matters.
 */
#include "tracking/ReplayFrames.h"

#include "tracking/PictureSurface.h"

namespace zentrik::modImageProcess {

std::vector<ReplayedCycle> ReplayFrames(std::span<const std::vector<std::uint8_t>> pictures,
                                        ScanTarget start, const std::function<bool()>& keepGoing)
{
    // Surfaces of size 0: the scan draws nothing, and costs only its test.
    PictureSurface noFrame(0, 0, {}), noMatches(0, 0, {});
    VoteGrid grid;
    std::vector<ReplayedCycle> cycles;
    cycles.reserve(pictures.size());
    ScanTarget target = start;
    for (const std::vector<std::uint8_t>& picture : pictures) {
        if (keepGoing && !keepGoing()) {
            break;
        }
        // The buffer's extra last byte is not part of the picture: 58 bytes give a size of 57.
        const auto size = std::int32_t(picture.empty() ? 0 : picture.size() - 1);
        const FrameDecision decision =
            DecideOnFrame(picture, size, target, noFrame, noMatches, grid);
        // The scan adds to the grid, so leftover votes would sway the next picture's direction.
        ClearVoteGrid(grid);
        cycles.push_back({target, decision});
        target = decision.next;
    }
    return cycles;
}

}  // namespace zentrik::modImageProcess
