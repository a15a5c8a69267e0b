#pragma once

namespace zentrik::sim {

// Makes SIGINT and SIGTERM end the event loop with exit status 0, so that
// Ctrl+C or a test's terminate() closes the servers cleanly. A signal
// handler may do next to nothing, so it only writes to a pipe that the
// event loop watches. Returns false when the pipe cannot be made.
bool quitOnSignals();

}  // namespace zentrik::sim
