#pragma once
// The installed-runtime marker "current.json": which version is active, where its
// executable is, the previous version and the last verification outcome.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::engine::runtime::catalog::marker {

struct InstalledRuntimeMarker {
  std::string version;
  std::string exe_relpath;
  std::optional<std::string> verify_state;
  std::optional<std::string> previous_version;
  std::optional<std::string> previous_exe_relpath;
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};

// A version kept on disk beside the active one, with its executable path.
struct PreviousRuntime {
  std::string version;
  std::string exe_relpath;
};

// The marker's previous pair when both of its fields are present.
std::optional<PreviousRuntime> previous_of(const InstalledRuntimeMarker& marker);

// Lenient: `version` and `exe_relpath` must be strings, other keys count only as strings.
// Errors: "local runtime marker 无法解析", "local runtime marker 缺少 version",
// "local runtime marker 缺少 exe_relpath".
std::expected<InstalledRuntimeMarker, std::string> parse_marker(std::string_view bytes);

// "读取 local runtime marker 失败: {}" when the file cannot be read, else `parse_marker`.
std::expected<InstalledRuntimeMarker, std::string> read_marker(const std::filesystem::path& app_data_root);

// Writes all seven keys (null for absent values), sorted, two-space indented, through a
// temporary file renamed onto "current.json", so a reader never sees half a marker.
// Errors: "创建 local runtime 根目录失败: {}", "写入 local runtime marker 失败: {}".
std::expected<void, std::string> write_marker_with_state(const std::filesystem::path& app_data_root,
                                                         std::string_view version, std::string_view exe_relpath,
                                                         std::optional<std::string> verify_state,
                                                         std::optional<PreviousRuntime> previous,
                                                         std::optional<std::string> last_verify_error,
                                                         std::optional<std::string> last_install_phase);

}  // namespace kerno::engine::runtime::catalog::marker
