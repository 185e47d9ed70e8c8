/*
 * Deletes what projects and files leave on disk after their rows are gone. A project folder passes
 * a chain of checks on its id and its resolved location before the recursive removal, and the
 * project cleanup runs that chain for the data root and for a separate media base. Refusals and
 * errors for project folders go to the log, while those for a single file's medium are dropped.
 */
#include "storage/removal.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/peak_paths.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::removal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidProjectDir = "拒绝删除：项目目录路径无效。";

// Compares whole path components, not characters: /d/projects2/x is not within /d/projects. A path
// equal to the root counts as within it.
bool is_within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

void remove_or_warn(const DbState& state, const fs::path& root, std::string_view project_id) {
  if (auto r = remove_project_storage_dir(root, project_id); !r)
    base::desktop_log::append_desktop_log_line(state.app_data_root,
                                   fmt::format("WARN project_storage_cleanup project_id={} {}", project_id, r.error()));
}

}  // namespace

std::expected<void, std::string> remove_project_storage_dir(const fs::path& root, std::string_view project_id) {
  // Only canonical ids become path components: "", ".", ".." or "a/b" never do.
  if (!utils::uuid::is_canonical(project_id)) return std::unexpected(std::string(kInvalidProjectDir));
  fs::path dir = root / "projects" / std::string(project_id);
  std::error_code ec;
  // status follows links, so a link whose target is gone also ends here as nothing to do.
  if (auto followed = fs::status(dir, ec); ec || !fs::exists(followed)) return {};
  // symlink_status looks at the entry itself. The status call above has already followed a link
  // and cannot show that there was one.
  auto own = fs::symlink_status(dir, ec);
  if (ec) return std::unexpected(fmt::format("无法读取项目目录元数据: {}", ec.message()));
  if (fs::is_symlink(own)) return std::unexpected(std::string("拒绝删除：项目目录为符号链接，请先移除链接。"));
  // Both sides are resolved before comparing; otherwise a root reached through a link would not
  // match its own folders.
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(fmt::format("无法解析应用数据根目录: {}", ec.message()));
  fs::path canonical_dir = fs::canonical(dir, ec);
  if (ec) return std::unexpected(fmt::format("无法解析项目目录: {}", ec.message()));
  fs::path projects = canonical_root / "projects";
  // Needed besides the checks below, because is_within accepts equality and would let the projects
  // folder itself through.
  if (canonical_dir == canonical_root || canonical_dir == projects)
    return std::unexpected(std::string(kInvalidProjectDir));
  if (!is_within(canonical_dir, canonical_root))
    return std::unexpected(std::string("拒绝删除：项目目录不在应用数据根之下。"));
  // Also refuses the case where "projects" is itself a link to a place elsewhere under the root.
  if (!is_within(canonical_dir, projects))
    return std::unexpected(std::string("拒绝删除：项目目录不在 projects/ 之下。"));
  fs::remove_all(canonical_dir, ec);
  if (ec) return std::unexpected(fmt::format("删除项目目录失败: {}", ec.message()));
  return {};
}

void cleanup_deleted_project_storage(const DbState& state, std::string_view project_id) {
  remove_or_warn(state, state.app_data_root, project_id);
  auto media_base = media_base::dir::resolve_media_base(state.app_data_root);
  if (!media_base) return;
  std::error_code ec;
  // Compares the actual folders rather than their spelling. If both are the same the work is done
  // already, and if the comparison fails the media base is left alone.
  if (fs::equivalent(*media_base, state.app_data_root, ec) || ec) return;
  remove_or_warn(state, *media_base, project_id);
}

void cleanup_deleted_file_storage(const DbState& state, std::string_view project_id, std::string_view file_id,
                                  const std::optional<std::string>& audio_path) {
  // Comes before the early returns, so that a file without a medium still loses its peaks.
  peak_paths::cleanup_peaks_for_file(state, project_id, file_id);
  if (!audio_path || audio_path->empty()) return;
  auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *audio_path);
  if (!medium) return;
  std::error_code ec;
  if (auto st = fs::status(*medium, ec); ec || !fs::exists(st)) return;
  if (!fs::remove(*medium, ec) || ec) return;
  fs::path folder = medium->parent_path();
  // Goes up one level and no further; a folder that still holds something stays.
  if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace kerno::storage::removal
