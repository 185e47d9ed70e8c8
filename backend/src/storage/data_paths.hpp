#pragma once
#include <filesystem>
#include <optional>

namespace kerno::storage::data_paths {

inline constexpr const char* kBundleIdentifier = "studio.halvenmoor.kerno";

// The per-user data folder of the bundle identifier: $XDG_DATA_HOME/<id>, else
// ~/.local/share/<id>; none when neither variable names a folder.
std::optional<std::filesystem::path> platform_app_data_dir();

// The nested folder of the same name when it already holds data, else `base`.
std::filesystem::path resolve_app_data_root(const std::filesystem::path& base);

}  // namespace kerno::storage::data_paths
