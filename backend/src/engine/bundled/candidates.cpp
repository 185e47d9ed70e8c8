/*
 * Collects the engine executables a launch may try, with those under the resource roots ahead of
 * the installed runtime's. Roots are filtered through `trusted_roots` before any file is looked
 * up, and a file found there must pass the size test. The presence check reuses the resource
 * lookup, so it does not count an installed runtime.
 */
#include "engine/bundled/candidates.hpp"

#include <algorithm>
#include <system_error>

#include "base/bundled_assets.hpp"
#include "engine/cuda_install/paths.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::bundled::candidates {

namespace fs = std::filesystem;

bool counts_as_engine_executable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto size = fs::file_size(path, ec);
  // The error test matters because a failed `file_size` returns the largest possible value, which
  // would pass the comparison. 1024 bytes is refused, 1025 accepted.
  return !ec && size > 1024;
}

void push_unique(std::vector<fs::path>& list, fs::path path) {
  // Compares text components without touching the disk: "a//b" equals "a/b", while a symlink to
  // the same file counts as a different path.
  const bool seen = std::ranges::any_of(list, [&](const fs::path& p) {
    return std::equal(p.begin(), p.end(), path.begin(), path.end());
  });
  if (!seen) list.push_back(std::move(path));
}

std::vector<fs::path> bundled_sidecar_candidates_from_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> out;
  for (const auto& root : roots) {
    fs::path exe = root / base::bundled_assets::kSidecarDir / base::bundled_assets::kSidecarExecutable;
    if (counts_as_engine_executable(exe)) push_unique(out, std::move(exe));
  }
  return out;
}

std::vector<fs::path> launch_resource_roots(const base::AppHandle& app) {
  return base::bundled_assets::trusted_roots(base::bundled_assets::candidate_resource_roots_from_parts(
      app.resource_dir(), base::bundled_assets::development_source_dir()));
}

std::optional<fs::path> installed_runtime_executable(base::AppHandle& app) {
  auto db = app.try_state<DbState>();
  if (!db) return std::nullopt;
  return runtime::integrity::inspect::resolve_installed_executable(db->app_data_root);
}

std::vector<fs::path> bundled_sidecar_candidates_for_launch(base::AppHandle& app) {
  auto list = bundled_sidecar_candidates_from_roots(launch_resource_roots(app));
  // Appended last, so it is tried after the resource executables, and left out if already among
  // them.
  if (auto installed = installed_runtime_executable(app)) push_unique(list, *installed);
  return list;
}

bool bundled_sidecar_resources_present(const base::AppHandle& app) {
  return !bundled_sidecar_candidates_from_roots(launch_resource_roots(app)).empty();
}

bool app_data_cuda_sidecar_present(const fs::path& app_data_root) {
  return counts_as_engine_executable(cuda_install::paths::cuda_sidecar_install_dir(app_data_root) /
                                     cuda_install::paths::kCudaExecutable);
}

bool resource_cuda_sidecar_present(const base::AppHandle&) { return false; }

}  // namespace kerno::engine::bundled::candidates
