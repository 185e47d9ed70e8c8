#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The one desktop log: <app data root>/logs/desktop.log, one line per call
// ("<unix ms>\t<message>\n"), rotated once to desktop.log.1 above 10 MiB.
namespace kerno::base::desktop_log {

inline constexpr std::uintmax_t kDesktopLogRotateBytes = 10'485'760;

// Appends one line, message redacted and CR/LF turned into spaces. Serialised
// process-wide; every I/O error is swallowed, so the call never fails or throws.
void append_desktop_log_line(const std::filesystem::path& app_data_root,
                             std::string_view message) noexcept;

// The text of a front-end log line: "{LEVEL} ui {message}". LEVEL is "WARN" or
// "ERROR" when `level` is exactly that, otherwise "INFO"; CR and LF in the
// message become spaces.
std::string ui_desktop_log_line(std::string_view level, std::string_view message);

}  // namespace kerno::base::desktop_log
