/*
 * Widens the shared asset scope so that media files can be served. Registration allows whole
 * folder trees first, then the single files named in the database, and logs the result last. The
 * two smaller functions add one folder or one file later on.
 */
#include "storage/asset_scope.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/asset_access.hpp"
#include "base/desktop_log.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"

namespace kerno::storage::asset_scope {

namespace fs = std::filesystem;
using base::asset_access::scope;

namespace {

// Allows every stored medium that resolves; the count of those, or the database's text.
std::expected<std::size_t, std::string> allow_stored_media(const DbState& state) {
  // A database that cannot be opened counts as zero media, so registration still succeeds and logs
  // media_files=0.
  auto conn = queries::open_db(state);
  if (!conn) return 0;
  auto stmt = (*conn)->prepare("SELECT audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::size_t count = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    // A stored path that does not resolve is neither allowed nor counted: three rows with one
    // unresolved give 2.
    if (auto medium = media_base::dir::resolve_audio_path(state.app_data_root, stmt->get_text(0))) {
      scope().allow_file(*medium);
      ++count;
    }
  }
  return count;
}

}  // namespace

std::expected<void, std::string> register_project_media_asset_scope(base::AppHandle& app, const DbState& state) {
  auto data_dir = app.app_data_base_dir();
  if (!data_dir) return std::unexpected(std::string("unable to determine the application data folder"));
  const fs::path& root = state.app_data_root;
  // The data root is the one tree that must be allowed; results for the other trees are dropped.
  if (auto allowed = scope().allow_media_tree(root); !allowed)
    return std::unexpected(fmt::format("asset scope root {}: {}", root.string(), allowed.error()));
  if (*data_dir != root) (void)scope().allow_media_tree(*data_dir);
  if (auto base = media_base::dir::resolve_media_base(root); base && *base != root) (void)scope().allow_media_tree(*base);
  auto count = allow_stored_media(state);
  if (!count) return std::unexpected(count.error());
  base::desktop_log::append_desktop_log_line(root, fmt::format("INFO asset_scope_ok root={} media_files={}", root.string(), *count));
  return {};
}

void allow_media_base_directory(base::AppHandle&, const fs::path& dir) { (void)scope().allow_media_tree(dir); }

void allow_project_media_file(base::AppHandle&, const fs::path& path) {
  std::error_code ec;
  // With the error code overload a missing or unreadable path gives false and does not throw, so
  // it is silently ignored.
  if (fs::is_regular_file(path, ec)) scope().allow_file(path);
}

}  // namespace kerno::storage::asset_scope
