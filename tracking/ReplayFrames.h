#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

// One cycle of a replay: the target it read, and what it decided.
struct ReplayedCycle {
    ScanTarget read;
    FrameDecision decision;
};

// The cycles that a run over these pictures makes, without a window, from
// the target `start`: each cycle reads the target the one before it left
// (FrameDecision::next), as ProcessFrame's cycles do through the fields, so
// that the target adapts as it did in the run. Each picture is a FrameBuffer
// as GrabFrame fills it: the picture's size + 1 bytes. Nothing is drawn.
//
// `keepGoing`, when given, is asked before each picture; once it says no the
// replay ends early and the cycles so far come back.
std::vector<ReplayedCycle> ReplayFrames(std::span<const std::vector<std::uint8_t>> pictures,
                                        ScanTarget start,
                                        const std::function<bool()>& keepGoing = {});

}  // namespace zentrik::modImageProcess
