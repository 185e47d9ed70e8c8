#pragma once
// Reading the installed-runtime marker "current.json": which version is active, where its
// executable is, the previous version and the last verification outcome.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::local_runtime::catalog::marker {

struct InstalledRuntimeMarker {
  std::string version;
  std::string exe_relpath;
  std::optional<std::string> verify_state;
  std::optional<std::string> previous_version;
  std::optional<std::string> previous_exe_relpath;
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};

// Lenient: `version` and `exe_relpath` must be strings, other keys count only as strings.
// Errors: "local runtime marker 无法解析", "local runtime marker 缺少 version",
// "local runtime marker 缺少 exe_relpath".
std::expected<InstalledRuntimeMarker, std::string> parse_marker(std::string_view bytes);

// "读取 local runtime marker 失败: {}" when the file cannot be read, else `parse_marker`.
std::expected<InstalledRuntimeMarker, std::string> read_marker(const std::filesystem::path& app_data_root);

}  // namespace kerno::local_runtime::catalog::marker
