#pragma once
// Where installed runtimes live under the application data root: the runtime root
// "local_runtime/asr-sidecar", its marker "current.json" and one folder per version.
#include <filesystem>
#include <string_view>

namespace kerno::engine::runtime::catalog::layout {

std::filesystem::path runtime_root(const std::filesystem::path& app_data_root);
std::filesystem::path marker_path(const std::filesystem::path& app_data_root);
// The runtime root with the version text appended unchanged.
std::filesystem::path version_dir(const std::filesystem::path& app_data_root, std::string_view version);
// Any entry exists at the runtime root.
bool runtime_root_exists(const std::filesystem::path& app_data_root);

// A version text that names exactly one folder of its own in the runtime root: not empty,
// not "." or "..", without "/", "\\" or NUL, and none of the root's other entries
// ("current.json", "downloads", "staging-*", "rollback-*").
bool is_safe_version_name(std::string_view version);

// A relative path that stays inside the folder it is joined to: plain components separated
// by "/", none empty, "." or "..", no "\\" or NUL.
bool is_enclosed_relpath(std::string_view relpath);

}  // namespace kerno::engine::runtime::catalog::layout
