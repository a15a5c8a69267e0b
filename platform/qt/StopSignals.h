#pragma once

#include <functional>

namespace zentrik {

// Calls `handler` from the event loop when SIGINT or SIGTERM arrives (Ctrl-C,
// a service manager, a test's terminate()). The signal handler itself only
// writes a byte to a pipe the event loop watches, as little as a handler may
// do. A second signal ends the program at once, with 128 and its number.
// Needs a QCoreApplication; returns false when the pipe or the handlers
// cannot be set up.
bool OnStopSignal(std::function<void()> handler);

}  // namespace zentrik
