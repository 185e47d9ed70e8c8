#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on an ordinary thread, so that they can
// run the program's normal exit path. A second such signal ends the process at once.
#include <functional>

namespace kerno::app {

// Installs the handlers (once per process) and calls `on_signal` with the signal number
// on a thread of its own when the first of them arrives.
void on_termination_signal(std::function<void(int)> on_signal);

}  // namespace kerno::app
