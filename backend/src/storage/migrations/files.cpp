/*
 * Adds the import and duration columns to `files` and makes file names unique over the whole
 * table, across projects. The unique step collects the rows that share a name, renames all but the
 * first of each group, logs each rename in `edit_log` and then creates the index. That order
 * matters, because SQLite refuses a unique index while duplicates remain.
 */
#include <string>
#include <vector>

#include "storage/columns.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/migrations/incremental.hpp"
#include "storage/queries.hpp"
#include "utils/json.hpp"

namespace kerno::storage::migrations::files {

namespace {

struct NamedFile {
  std::string id;
  std::string name;
  std::string project_id;
};

// The ORDER BY puts rows of one name next to each other, oldest first; the caller finds the groups
// by comparing neighbours and depends on it. The rows are copied out, so the statement is finished
// before the caller updates the table.
std::expected<std::vector<NamedFile>, SqliteError> files_sharing_a_name(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT id, name, project_id FROM files WHERE name IN ("
      "SELECT name FROM files GROUP BY name HAVING COUNT(*) > 1"
      ") ORDER BY name, created_at_ms ASC, id ASC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<NamedFile> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    rows.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2)});
  }
  return rows;
}

// The `replace` handler swaps invalid UTF-8 in a stored name for a replacement character; the
// default handler would throw and end the migration.
std::string rename_detail(const NamedFile& file, const std::string& new_name) {
  SortedJson detail = {{"file_id", file.id}, {"new_name", new_name}, {"old_name", file.name}};
  return detail.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

}  // namespace

// The columns are nullable, so files imported earlier hold NULL in them.
std::expected<void, SqliteError> migrate_files_import_provenance(Connection& conn) {
  return add_columns_step(conn, "files",
                          {{"import_source_path", "ALTER TABLE files ADD COLUMN import_source_path TEXT"},
                           {"import_content_sha256", "ALTER TABLE files ADD COLUMN import_content_sha256 TEXT"},
                           {"import_source_size", "ALTER TABLE files ADD COLUMN import_source_size INTEGER"},
                           {"import_source_modified_ms",
                            "ALTER TABLE files ADD COLUMN import_source_modified_ms INTEGER"}});
}

std::expected<void, SqliteError> migrate_files_duration_sec(Connection& conn) {
  return add_columns_step(conn, "files", {{"duration_sec", "ALTER TABLE files ADD COLUMN duration_sec REAL"}});
}

std::expected<void, SqliteError> migrate_files_name_unique(Connection& conn) {
  auto cols = columns::table_columns(conn, "files");
  if (!cols) return std::unexpected(cols.error());
  if (cols->empty()) return {};
  {
    // The index is created last, so finding it means the renames are done, and the costlier search
    // for duplicates is skipped.
    auto count = conn.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_files_name_unique'");
    if (!count) return std::unexpected(count.error());
    auto row = count->step();
    if (!row) return std::unexpected(row.error());
    if (*row && count->get_int64(0) > 0) return {};
  }
  auto rows = files_sharing_a_name(conn);
  if (!rows) return std::unexpected(rows.error());
  // Points into `rows`, which does not change during the loop.
  const std::string* previous_name = nullptr;
  for (const auto& file : *rows) {
    // The first row of each name (oldest, then smallest id) keeps it.
    bool keeps_name = !previous_name || *previous_name != file.name;
    previous_name = &file.name;
    // With names a, a, b the first a has no predecessor and keeps its name, the second equals its
    // predecessor and is renamed, and b differs and keeps its own.
    if (keeps_name) continue;
    auto new_name = file_name_unique::unique_file_name(conn, file.name, file.id);
    // The helper reports plain text, so it is wrapped in a general SQLite error code.
    if (!new_name) return std::unexpected(SqliteError{SQLITE_ERROR, new_name.error()});
    if (auto r = conn.execute("UPDATE files SET name = ?1 WHERE id = ?2", *new_name, file.id); !r)
      return std::unexpected(r.error());
    if (auto r = conn.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                              file.project_id, queries::now_ms(), "migration_dedupe_file_name",
                              rename_detail(file, *new_name));
        !r)
      return std::unexpected(r.error());
  }
  return conn.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_files_name_unique ON files(name);");
}

}  // namespace kerno::storage::migrations::files
