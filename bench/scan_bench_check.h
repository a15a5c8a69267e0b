#pragma once

// scan_bench's output check, made before any timing: both sides run once on
// fresh state, and every output of each is compared with the plain reading
// of the rules (tests/support/ScanReference), so that a faster scan that
// changes behaviour, or a peer that skips part of the work, cannot post a
// figure.

#include <string>

#include "bench/scan_bench_frames.h"

namespace zentrik::bench {

// Empty when all outputs agree; otherwise the frame's name and the first few
// differences. Checks each frame once, however often it is asked.
const std::string& CheckOnce(const Frame& frame);

}  // namespace zentrik::bench
