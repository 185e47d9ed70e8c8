#pragma once
// Finding and loading a module of the program: a shared object that ships beside the
// executable (or in <prefix>/lib/kerno for an installed program) and that only the entry
// needing it loads, so that the other entries never map its libraries. Not the modules'
// contents; those are in backend/shell/ (the window).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::program_module {

// Why a module could not be used.
struct LoadFailure {
  enum class Kind { Missing, Unloadable, NoEntry, OtherBuild } kind;
  std::filesystem::path path;  // the module file looked for or opened
  std::string detail;          // the loader's own text, when it gave one
};

// The folders a module is looked for in, in order: the program's own folder, then
// <prefix>/lib/kerno when the program sits in <prefix>/bin.
std::vector<std::filesystem::path> module_folders(const std::filesystem::path& program_folder);

// Loads `file_name` from the first of `module_folders` that holds it and returns the
// address of `entry_symbol`. The module must also answer `build_symbol` (a function
// returning a C string) with `expected_build`, so that a module left from another build
// is refused instead of called. The module stays loaded for the life of the process.
std::expected<void*, LoadFailure> load_entry(std::string_view file_name, const char* entry_symbol,
                                             const char* build_symbol, std::string_view expected_build);

// The user's text (Chinese) and the desktop log line (English) of a failure.
std::string failure_text(const LoadFailure& failure);
std::string failure_log_line(const LoadFailure& failure);

}  // namespace kerno::program_module
