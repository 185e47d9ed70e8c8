#pragma once
// The window and browser-bridge modes live in the desktop shell; this is their entry.
#include <string>
#include <vector>

namespace kerno::shell_entry {

// Runs the desktop window or `--serve`; returns the process exit status.
int run_shell(const std::vector<std::string>& args);

}  // namespace kerno::shell_entry
