/*
 * Creates the table that holds the segment snapshot of an edit log entry, then adds its version
 * column if it is not there yet.
 */
#include "storage/columns.hpp"
#include "storage/migrations/incremental.hpp"

namespace kerno::storage::migrations::edit_log {

namespace {

// As `edit_log_id` is the primary key, an edit log entry has at most one snapshot.
constexpr const char* kSnapshotsTable = R"SQL(
CREATE TABLE IF NOT EXISTS edit_log_snapshots (
  edit_log_id INTEGER PRIMARY KEY,
  file_id TEXT NOT NULL,
  segments_json TEXT NOT NULL,
  segment_count INTEGER NOT NULL,
  FOREIGN KEY (edit_log_id) REFERENCES edit_log(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_edit_log_snapshots_file ON edit_log_snapshots(file_id);
)SQL";

}  // namespace

std::expected<void, SqliteError> migrate_edit_log_snapshots(Connection& conn) {
  if (auto r = conn.exec(kSnapshotsTable); !r) return r;
  // Tested even when the column list comes back empty.
  auto cols = columns::table_columns(conn, "edit_log_snapshots");
  if (!cols) return std::unexpected(cols.error());
  // The CREATE text above has no such column, so a new table takes the ALTER too; rows already
  // stored get version 1.
  if (columns::has_column(*cols, "schema_version")) return {};
  return conn.exec("ALTER TABLE edit_log_snapshots ADD COLUMN schema_version INTEGER NOT NULL DEFAULT 1");
}

}  // namespace kerno::storage::migrations::edit_log
