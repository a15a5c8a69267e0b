#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace zentrik {

// Handles the thread's events until `done` holds, or until `deadline` has
// passed when one is given, sleeping in the event loop whenever nothing is
// pending: a wait costs no CPU while nothing happens. `done` is tested
// before the first pass and after every batch of events.
void PumpEventsUntil(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace zentrik
