#pragma once
// Finding and loading a module of the program: a shared object that ships beside the
// executable, in the program folder that self-update swaps whole, and that only the entry
// needing it loads, so that the other entries never map its libraries. Not the modules'
// contents; those are in backend/modules/.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/crypto_library.hpp"
#include "utils/http_transport.hpp"
#include "utils/zip_library.hpp"

namespace kerno::base::module_loader {

inline constexpr const char* kWindowModuleFile = "kerno-window.so";
inline constexpr const char* kAudioModuleFile = "kerno-audio.so";
inline constexpr const char* kHttpModuleFile = utils::http::transport::kNames.file;
inline constexpr const char* kDocxModuleFile = "kerno-docx.so";
inline constexpr const char* kDesktopModuleFile = "kerno-desktop.so";
inline constexpr const char* kServeModuleFile = "kerno-serve.so";
inline constexpr const char* kZipModuleFile = utils::zip::library::kNames.file;
inline constexpr const char* kCryptoModuleFile = utils::crypto::library::kNames.file;
// Every module a program folder must hold.
inline constexpr const char* kModuleFiles[] = {kWindowModuleFile, kAudioModuleFile, kHttpModuleFile,
                                               kDocxModuleFile,   kDesktopModuleFile, kServeModuleFile,
                                               kZipModuleFile,    kCryptoModuleFile};

// Why a module could not be used.
struct LoadFailure {
  enum class Kind { Missing, Unloadable, NoEntry, OtherBuild } kind;
  std::filesystem::path path;  // the module file looked for or opened
  std::string detail;          // the loader's own text, when it gave one
};

// Loads `file_name` from the program's own folder and returns the
// address of `entry_symbol`. The module must also answer `build_symbol` (a function
// returning a C string) with `expected_build`, so that a module left from another build
// is refused instead of called. The module stays loaded for the life of the process.
std::expected<void*, LoadFailure> load_entry(std::string_view file_name, const char* entry_symbol,
                                             const char* build_symbol, std::string_view expected_build);

// The user's text (Chinese) and the desktop log line (English) of a failure.
std::string failure_text(const LoadFailure& failure);
std::string failure_log_line(const LoadFailure& failure);

}  // namespace kerno::base::module_loader
