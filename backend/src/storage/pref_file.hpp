#pragma once
// The preference files under "prefs/" (one value and a newline, replaced in one step),
// and the engine restart that may follow a change.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"

namespace kerno::storage::pref_file {

std::filesystem::path pref_path(const std::filesystem::path& app_data_root, std::string_view file_name);

// Creates "prefs/"; fails with "无法创建 prefs 目录：{}".
std::expected<void, std::string> ensure_prefs_dir(const std::filesystem::path& app_data_root);

// The file's content; none when it cannot be read.
std::optional<std::string> read_pref(const std::filesystem::path& app_data_root, std::string_view file_name);

// Writes `value` and a newline; fails with "无法创建 prefs 目录：{}" or `write_failure` + the error.
std::expected<void, std::string> write_pref(const std::filesystem::path& app_data_root, std::string_view file_name,
                                            std::string_view value, std::string_view write_failure);


}  // namespace kerno::storage::pref_file
