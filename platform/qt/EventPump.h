#pragma once

#include <functional>

namespace zentrik {

// Handles the thread's events until `done` holds, sleeping in the event loop
// whenever none is pending: a wait costs no CPU while nothing happens. `done`
// is tested before the first pass, and after every batch of events.
void PumpEventsUntil(const std::function<bool()>& done);

}  // namespace zentrik
