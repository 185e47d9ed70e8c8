#pragma once
// Removing installed runtimes: the whole runtime root, or the version folders that are
// neither active nor previous.
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::engine::runtime::catalog::cleanup {

// Removes the runtime root with everything in it, downloads included; nothing to do when it
// does not exist. Error: "清除 local runtime 失败: {}".
std::expected<void, std::string> clear_installed_runtime(const std::filesystem::path& app_data_root);

// Removes version folders other than the marker's active and previous ones ("downloads",
// "staging-*" and "rollback-*" stay). Stops at the first failed removal with
// "gc_remove_version_dir_failed:{name}:{error}".
std::expected<void, std::string> gc_stale_version_dirs(const std::filesystem::path& app_data_root);

}  // namespace kerno::engine::runtime::catalog::cleanup
