/*
 * Computes the paths of installed runtimes and judges, from the text alone, which names and
 * relative paths may be joined to them. version_dir does no check of its own, so a version from
 * outside has to pass is_safe_version_name first.
 */
#include "engine/runtime/catalog/layout.hpp"

namespace kerno::engine::runtime::catalog::layout {

namespace fs = std::filesystem;

fs::path runtime_root(const fs::path& app_data_root) { return app_data_root / "local_runtime" / "asr-sidecar"; }

fs::path marker_path(const fs::path& app_data_root) { return runtime_root(app_data_root) / "current.json"; }

fs::path version_dir(const fs::path& app_data_root, std::string_view version) {
  return runtime_root(app_data_root) / version;
}

bool runtime_root_exists(const fs::path& app_data_root) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the root still counts as present
  // and clear_installed_runtime removes it.
  return fs::exists(fs::symlink_status(runtime_root(app_data_root), ec));
}

namespace {

bool is_plain_component(std::string_view part) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  return !part.empty() && part != "." && part != ".." && part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

bool is_safe_version_name(std::string_view version) {
  // gc_stale_version_dirs skips these folder names, so a version called "staging-1" would never be
  // collected.
  return is_plain_component(version) && version != "current.json" && version != "downloads" &&
         !version.starts_with("staging-") && !version.starts_with("rollback-");
}

bool is_enclosed_relpath(std::string_view relpath) {
  if (relpath.empty()) return false;
  // "bin/asr" is checked as "bin", then "asr". A leading, doubled or trailing slash yields an
  // empty part and fails.
  for (std::size_t start = 0;;) {
    const std::size_t slash = relpath.find('/', start);
    if (!is_plain_component(relpath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace kerno::engine::runtime::catalog::layout
