// Tables derived from the others: the remembered media durations and the index of
// segment texts that the content search reads.
#include "storage/columns.hpp"
#include "storage/migrations/incremental.hpp"
#include "storage/text_index.hpp"

namespace kerno::storage::migrations::derived {

namespace {

constexpr const char* kMediaDurationsTable = R"SQL(
CREATE TABLE IF NOT EXISTS media_durations (
  file_id TEXT PRIMARY KEY NOT NULL,
  medium_path TEXT NOT NULL,
  medium_size INTEGER NOT NULL,
  medium_modified_ns INTEGER NOT NULL,
  duration_sec REAL NOT NULL,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
)SQL";

std::expected<int, SqliteError> count_schema_objects(Connection& conn, const char* type,
                                                      std::initializer_list<std::string_view> names) {
  int found = 0;
  for (auto name : names) {
    auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(std::string(type), std::string(name)); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row && stmt->get_int64(0) > 0) ++found;
  }
  return found;
}

// Drops what is left of an index and builds it anew from every stored segment, in one
// transaction, so a start that stops part way leaves no half-filled index behind.
std::expected<void, SqliteError> rebuild_text_index(Connection& conn) {
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
  auto r = conn.exec(text_index::kDropSql);
  if (r) r = conn.exec(text_index::kCreateSql);
  if (r) r = conn.exec(text_index::kFillSql);
  if (r) r = conn.exec("COMMIT");
  if (!r) (void)conn.exec("ROLLBACK");
  return r;
}

}  // namespace

std::expected<void, SqliteError> migrate_media_durations(Connection& conn) {
  return conn.exec(kMediaDurationsTable);
}

std::expected<void, SqliteError> migrate_segments_text_index(Connection& conn) {
  auto cols = columns::table_columns(conn, "segments");
  if (!cols) return std::unexpected(cols.error());
  if (cols->empty()) return {};
  auto tables = count_schema_objects(conn, "table", {text_index::kTable, text_index::kTermsTable});
  if (!tables) return std::unexpected(tables.error());
  auto triggers = count_schema_objects(
      conn, "trigger", {text_index::kInsertTrigger, text_index::kDeleteTrigger, text_index::kUpdateTrigger});
  if (!triggers) return std::unexpected(triggers.error());
  if (*tables == 2 && *triggers == 3) return {};
  return rebuild_text_index(conn);
}

}  // namespace kerno::storage::migrations::derived
