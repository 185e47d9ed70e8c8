#pragma once
// The desktop window lives in the shell module; this is its entry (see module_entry.cpp).
#include <string>
#include <vector>

namespace kerno::shell_entry {

// Runs the desktop window; returns the process exit status.
int run_shell(const std::vector<std::string>& args);

}  // namespace kerno::shell_entry
