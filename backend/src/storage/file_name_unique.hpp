#pragma once
// Names that no other file of the library holds: the wanted name, or the name with
// " (n)" before its extension.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite.hpp"

namespace kerno::storage::file_name_unique {

inline constexpr const char* kEmptyName = "文件名不能为空。";
inline constexpr const char* kNoFreeName = "无法生成不冲突的文件名。";

// A free name for `wanted` (trimmed); `exclude_file_id` names a file whose own name
// counts as free. Fails with the texts above or the database's message.
std::expected<std::string, std::string> unique_file_name(storage::Connection& conn, std::string_view wanted,
                                                         std::optional<std::string_view> exclude_file_id);

// True when the query returns a row.
std::expected<bool, std::string> row_exists(storage::Connection& conn, std::string_view sql,
                                            const std::vector<storage::Value>& params);

// Stem and extension part (".mp3"); names starting with a dot or without one are not split.
std::pair<std::string, std::string> split_file_stem_ext(std::string_view name);

}  // namespace kerno::storage::file_name_unique
