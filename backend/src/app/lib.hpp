#pragma once
// The process spine: start-up, the setup hook, the exit hook and the three entry modes.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "bridge/command_bridge.hpp"

namespace kerno::app::lib {

// Opens storage, writes the start-up lines, registers the managed state and starts the
// background tasks. An error text aborts start-up.
std::expected<void, std::string> setup(base::AppHandle& app);

// Runs when the process is about to end: stops playback, then the engine it started.
void on_exit(base::AppHandle& app);

// The setup and exit hooks above, for a runtime to run.
bridge::Lifecycle lifecycle();

// The application configuration for this executable (resources, data folder).
base::AppConfig default_app_config();

// Runs the desktop window or `--serve` (the desktop shell provides it).
using ShellRunner = std::function<int(const std::vector<std::string>& args)>;

int run(int argc, char** argv, const ShellRunner& run_shell);

}  // namespace kerno::app::lib
