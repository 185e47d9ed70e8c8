/*
 * Rewrites stored audio paths to media already lying in a new folder. Each row is resolved and
 * updated on its own and skipped on a failure, so one bad row does not stop the rest.
 */
#include "library/media_relink.hpp"

#include "library/media_relocate.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"

namespace kerno::library::media_relink {

namespace relocate = library::media_relocate;

void relink_from_missing_source(const DbState& state, const std::filesystem::path& new_folder) {
  auto rows = relocate::list_audio_rows(state);
  if (!rows) return;
  auto conn = storage::queries::open_db(state);
  if (!conn) return;
  for (const auto& row : *rows) {
    auto dest_dir = storage::media_base::dir::audio_project_dir(new_folder, row.project_id);
    auto found = relocate::resolve_for_relocate(state, row.file_id, row.audio_path, dest_dir);
    if (!found) continue;
    // The extension comes from the file that was found: if row `f1` resolves to a `.mp3` file, the
    // expected target is `f1.mp3`.
    auto target = dest_dir / relocate::dest_audio_leaf(row.file_id, found->path);
    // Found anywhere but in the new folder's layout: relinking never moves a medium.
    if (!relocate::paths_same_file(found->path, target)) continue;
    auto stored = relocate::store_absolute_under_dest(target);
    if (!stored) continue;
    // The path is absolute, so it does not depend on which media base is set.
    std::int64_t now = std::max<std::int64_t>(storage::queries::now_ms(), 0);
    (void)(*conn)->execute("UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE id = ?3", *stored, now,
                           row.file_id);
  }
}

}  // namespace kerno::library::media_relink
