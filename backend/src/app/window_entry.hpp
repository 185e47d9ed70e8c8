#pragma once
// The desktop window's entry: the GTK + WebKitGTK shell is a module (kerno-window.so) that
// only this entry loads; `--invoke`, `--serve` and `--help` run without its libraries.
// Both sides include this header for the names and the build they must agree on.
#include <string>
#include <string_view>
#include <vector>

#include "base/module_loader.hpp"

namespace kerno::app::window_entry {

inline constexpr const char* kModuleFile = base::module_loader::kWindowModuleFile;
inline constexpr const char* kEntrySymbol = "kerno_window_run";
inline constexpr const char* kBuildSymbol = "kerno_window_build";
// Raise the number when the entry's signature or the shell's use of the core changes.
inline constexpr std::string_view kBuild = KERNO_VERSION "+window-1";

// The module's entry: runs the window and returns the process exit status.
using Entry = int (*)(const std::vector<std::string>* args);

// Loads the module and runs the window. Without a usable module: the Chinese text on
// standard error, an English line in the desktop log, exit status 1.
int run_window(const std::vector<std::string>& args);

}  // namespace kerno::app::window_entry
