/*
 * Brings a database to the current base layout. The two guards recognise older layouts by their
 * columns, copy the database and drop the outdated tables; the base schema then creates whatever
 * is missing. The guards must run before the base schema, since CREATE TABLE IF NOT EXISTS would
 * leave an outdated table as it is.
 */
#include "storage/schema.hpp"

#include <chrono>
#include <filesystem>
#include <initializer_list>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/desktop_log.hpp"
#include "storage/columns.hpp"

namespace kerno::storage::schema {

// Can be run again on an existing database. SQLite keeps foreign_keys and busy_timeout per
// connection, so another connection does not inherit them, and without foreign_keys the cascades
// from projects to files to segments do nothing. A column added to a CREATE TABLE here does not
// reach tables that already exist.
const char* const kBaseSchema = R"SQL(
PRAGMA foreign_keys = ON;
PRAGMA busy_timeout = 5000;
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL,
  name TEXT NOT NULL,
  file_type TEXT NOT NULL CHECK(file_type IN ('text', 'paired', 'audio_only')),
  audio_path TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_files_project ON files(project_id);
CREATE TABLE IF NOT EXISTS segments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id TEXT NOT NULL,
  idx INTEGER NOT NULL,
  start_sec REAL NOT NULL DEFAULT 0,
  end_sec REAL NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  confidence REAL,
  low_confidence INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  kind TEXT,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE,
  UNIQUE (file_id, idx)
);
CREATE INDEX IF NOT EXISTS idx_segments_file ON segments(file_id);
CREATE TABLE IF NOT EXISTS edit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE
);
)SQL";

namespace {

// Stops at the first failure; statements already run are not undone here.
std::expected<void, SqliteError> run_each(Connection& conn, std::initializer_list<const char*> statements) {
  for (const char* sql : statements) {
    if (auto r = conn.exec(sql); !r) return r;
  }
  return {};
}

// The guards drop data; a consistent copy of the database goes beside it first.
std::expected<void, SqliteError> backup_before_drop(Connection& conn, std::string_view reason) {
  const char* main_file = sqlite3_db_filename(conn.raw(), "main");
  // An in-memory or temporary database has no file name, so there is nothing to put a copy beside.
  if (!main_file || !*main_file) return {};
  std::filesystem::path db_path(main_file);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::filesystem::path backup = db_path;
  // The suffix goes after the full name: data.db becomes data.db.backup-1700000000000. The
  // milliseconds keep names apart, as VACUUM INTO refuses a target that already has content.
  backup += fmt::format(".backup-{}", ms);
  // Copies through SQLite, so changes still in a write-ahead log are included, which a plain file
  // copy would miss. It fails inside an open transaction, so the guards need a connection without
  // one.
  auto stmt = conn.prepare("VACUUM INTO ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(1, backup.string()); !b) return b;
  if (auto r = stmt->step(); !r) return std::unexpected(r.error());
  base::desktop_log::append_desktop_log_line(db_path.parent_path(),
                                          fmt::format("WARN db_layout_backup reason={} path={}", reason,
                                                      backup.string()));
  return {};
}

}  // namespace

std::expected<void, SqliteError> ensure_projects_schema_v2(Connection& conn) {
  auto cols = columns::table_columns(conn, "projects");
  if (!cols) return std::unexpected(cols.error());
  // This column marks the old layout. A missing table has no columns and passes here too.
  if (!columns::has_column(*cols, "audio_storage_path")) return {};
  // If the copy fails, the function returns before anything is dropped.
  if (auto b = backup_before_drop(conn, "first_generation_layout"); !b) return b;
  return run_each(conn, {"PRAGMA foreign_keys = OFF", "DROP TABLE IF EXISTS segments", "DROP TABLE IF EXISTS files",
                         "DROP TABLE IF EXISTS edit_log", "DROP TABLE IF EXISTS projects",
                         "PRAGMA foreign_keys = ON"});
}

std::expected<void, SqliteError> ensure_segments_schema_v2(Connection& conn) {
  auto cols = columns::table_columns(conn, "segments");
  if (!cols) return std::unexpected(cols.error());
  // No columns means no table yet, which the base schema will create; having file_id means the
  // layout is current.
  if (cols->empty() || columns::has_column(*cols, "file_id")) return {};
  if (auto b = backup_before_drop(conn, "segments_without_file_id"); !b) return b;
  return run_each(conn, {"DROP INDEX IF EXISTS idx_segments_file", "DROP TABLE IF EXISTS segments"});
}

std::expected<void, SqliteError> apply_base_schema(Connection& conn) { return conn.exec(kBaseSchema); }

}  // namespace kerno::storage::schema
