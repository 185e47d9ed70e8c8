/*
 * Deletes installed runtimes from disk, either the whole root or the version folders that the
 * marker does not name. The sweep takes its keep list from the marker at the time of the call, so
 * a newly activated version must be in the marker before the sweep runs.
 */
#include "engine/runtime/catalog/cleanup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "utils/text.hpp"

namespace kerno::engine::runtime::catalog::cleanup {

namespace fs = std::filesystem;

std::expected<void, std::string> clear_installed_runtime(const fs::path& app_data_root) {
  if (!layout::runtime_root_exists(app_data_root)) return {};
  std::error_code ec;
  fs::remove_all(layout::runtime_root(app_data_root), ec);
  if (ec) return std::unexpected(fmt::format("清除 local runtime 失败: {}", ec.message()));
  return {};
}

std::expected<void, std::string> gc_stale_version_dirs(const fs::path& app_data_root) {
  std::error_code ec;
  fs::directory_iterator it(layout::runtime_root(app_data_root), ec);
  // A root that is missing or cannot be listed counts as nothing to collect.
  if (ec) return {};
  // With active 1.2.0 and previous 1.1.0, a folder 1.0.0 is removed. The list stays empty when no
  // marker can be read.
  std::vector<std::string> keep;
  if (auto marker = marker::read_marker(app_data_root)) {
    keep.push_back(marker->version);
    if (marker->previous_version) keep.push_back(*marker->previous_version);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code type_ec;
    if (!fs::is_directory(entry, type_ec)) continue;  // follows links
    const std::string name = entry.filename().string();
    // Names that are not valid UTF-8 stay on disk, so the error text below is built from valid
    // names only.
    if (utils::text::to_valid_utf8(name) != name) continue;
    if (name == "downloads" || name.starts_with("staging-") || name.starts_with("rollback-")) continue;
    if (std::ranges::find(keep, name) != keep.end()) continue;
    std::error_code remove_ec;
    fs::remove_all(entry, remove_ec);
    if (remove_ec) return std::unexpected(fmt::format("gc_remove_version_dir_failed:{}:{}", name, remove_ec.message()));
  }
  return {};
}

}  // namespace kerno::engine::runtime::catalog::cleanup
