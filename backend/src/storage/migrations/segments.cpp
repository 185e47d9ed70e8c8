/*
 * Adds the later columns of `segments` and gives each row a usable `uid`. Most steps just hand a
 * column list to the shared helper. The uid step also repairs data: it finds blank rows through a
 * partial index, fills them, and then enforces uniqueness within a file.
 */
#include <vector>

#include "storage/columns.hpp"
#include "storage/migrations/incremental.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::migrations::segments {

// SQLite accepts an added NOT NULL column only with a non-null default, hence the 0 and the empty
// string; `confidence` stays NULL for old rows.
std::expected<void, SqliteError> migrate_segments_p2(Connection& conn) {
  return add_columns_step(conn, "segments",
                          {{"confidence", "ALTER TABLE segments ADD COLUMN confidence REAL"},
                           {"low_confidence", "ALTER TABLE segments ADD COLUMN low_confidence INTEGER NOT NULL DEFAULT 0"},
                           {"detail", "ALTER TABLE segments ADD COLUMN detail TEXT NOT NULL DEFAULT ''"}});
}

std::expected<void, SqliteError> migrate_segments_uid(Connection& conn) {
  auto exists = add_missing_columns(conn, "segments", {{"uid", "ALTER TABLE segments ADD COLUMN uid TEXT"}});
  if (!exists) return std::unexpected(exists.error());
  // Without the table the index statements below would fail.
  if (!*exists) return {};
  // Only rows without a usable uid enter this index, so the repair below reads none
  // of the others at start-up.
  if (auto r = conn.exec("CREATE INDEX IF NOT EXISTS idx_segments_blank_uid ON segments(id) "
                         "WHERE uid IS NULL OR trim(uid) = ''");
      !r)
    return r;
  // Every blank row is read before the first update.
  std::vector<std::int64_t> blank_rows;
  {
    // The condition repeats the WHERE of the partial index, which lets SQLite answer from it;
    // change both together. `trim` strips spaces, so a uid of two spaces counts as blank.
    auto stmt = conn.prepare("SELECT id FROM segments WHERE uid IS NULL OR trim(uid) = ''");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      blank_rows.push_back(stmt->get_int64(0));
    }
  }
  // A filled row leaves the partial index, so a run cut short continues with the rows still blank.
  for (std::int64_t id : blank_rows) {
    if (auto r = conn.execute("UPDATE segments SET uid = ?1 WHERE id = ?2", utils::uuid::new_v4(), id); !r)
      return std::unexpected(r.error());
  }
  // Comes after the repair because SQLite treats NULLs as distinct and would let several through.
  // The same uid may occur in two files; twice in one file makes this statement fail and stops the
  // chain.
  return conn.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_segments_file_uid ON segments(file_id, uid);");
}

std::expected<void, SqliteError> migrate_segments_kind(Connection& conn) {
  return add_columns_step(conn, "segments", {{"kind", "ALTER TABLE segments ADD COLUMN kind TEXT"}});
}

// Rows that existed before the column are all marked 'auto_transcribe'.
std::expected<void, SqliteError> migrate_segments_text_stage(Connection& conn) {
  return add_columns_step(
      conn, "segments",
      {{"text_stage", "ALTER TABLE segments ADD COLUMN text_stage TEXT NOT NULL DEFAULT 'auto_transcribe'"},
       {"finalize_via", "ALTER TABLE segments ADD COLUMN finalize_via TEXT"}});
}

std::expected<void, SqliteError> migrate_segments_annotation(Connection& conn) {
  return add_columns_step(conn, "segments",
                          {{"annotation", "ALTER TABLE segments ADD COLUMN annotation TEXT NOT NULL DEFAULT ''"}});
}

std::expected<void, SqliteError> migrate_segments_frozen(Connection& conn) {
  return add_columns_step(conn, "segments",
                          {{"frozen", "ALTER TABLE segments ADD COLUMN frozen INTEGER NOT NULL DEFAULT 0"}});
}

}  // namespace kerno::storage::migrations::segments
