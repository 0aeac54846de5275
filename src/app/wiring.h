// The composition root: builds every layer once, in the start-up order, serves until SIGINT or
// SIGTERM and shuts down in the fixed order.
#pragma once

namespace norrin::app {

// Runs the server from start-up to exit and gives the process exit status (1 on a fatal
// start-up failure, after one log line; 0 after an orderly shutdown).
int Run();

}  // namespace norrin::app
