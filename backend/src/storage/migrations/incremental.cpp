/*
 * Runs the schema steps in a fixed order and supplies the helper that most column steps share. A
 * step compares the schema it finds with what it needs, so a repeated run passes over finished
 * work. No transaction spans the chain: after an error the earlier steps stay applied and the next
 * start goes through the list again.
 */
#include "storage/migrations/incremental.hpp"

#include "storage/columns.hpp"

namespace kerno::storage::migrations {

namespace {

// The first shape of the table; the later glossary columns come from the two steps after it, on
// new databases as well. NOCASE makes "Term" and "term" the same entry, for ASCII letters.
constexpr const char* kGlossaryTable = R"SQL(
CREATE TABLE IF NOT EXISTS glossary_terms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  term TEXT NOT NULL COLLATE NOCASE UNIQUE,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_glossary_terms_created ON glossary_terms(created_at_ms);
)SQL";

// Uniqueness covers the pair, so one `before_text` may have several different `after_text` rows.
constexpr const char* kCorrectionMemoryTable = R"SQL(
CREATE TABLE IF NOT EXISTS correction_memory (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  before_text TEXT NOT NULL,
  after_text TEXT NOT NULL,
  hit_count INTEGER NOT NULL DEFAULT 1,
  accepted_as_rule INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE (before_text, after_text)
);
CREATE INDEX IF NOT EXISTS idx_correction_memory_hits ON correction_memory(hit_count DESC, updated_at_ms DESC);
)SQL";

}  // namespace

std::expected<bool, SqliteError> add_missing_columns(Connection& conn, std::string_view table,
                                                     std::initializer_list<ColumnAddition> additions) {
  auto cols = columns::table_columns(conn, table);
  if (!cols) return std::unexpected(cols.error());
  // An empty column list stands for a missing table, which is no error.
  if (cols->empty()) return false;
  for (const auto& a : additions) {
    // `cols` is not refreshed after an addition, so a column listed twice would be added twice and
    // the second ALTER would fail.
    if (columns::has_column(*cols, a.column)) continue;
    if (auto r = conn.exec(a.add_sql); !r) return std::unexpected(r.error());
    if (!a.then_sql.empty()) {
      if (auto r = conn.exec(a.then_sql); !r) return std::unexpected(r.error());
    }
  }
  return true;
}

std::expected<void, SqliteError> add_columns_step(Connection& conn, std::string_view table,
                                                  std::initializer_list<ColumnAddition> additions) {
  auto r = add_missing_columns(conn, table, additions);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, SqliteError> run_incremental(Connection& conn) {
  using Step = std::expected<void, SqliteError> (*)(Connection&);
  // The glossary table must come before its column steps, which would otherwise skip the missing
  // table and leave a new database without those columns until the next start.
  const Step steps[] = {
      segments::migrate_segments_p2,
      segments::migrate_segments_uid,
      segments::migrate_segments_kind,
      segments::migrate_segments_text_stage,
      segments::migrate_segments_annotation,
      segments::migrate_segments_frozen,
      [](Connection& c) { return c.exec(kGlossaryTable); },
      glossary::migrate_glossary_gly2,
      glossary::migrate_glossary_gly3,
      [](Connection& c) { return c.exec(kCorrectionMemoryTable); },
      edit_log::migrate_edit_log_snapshots,
      files::migrate_files_import_provenance,
      files::migrate_files_duration_sec,
      files::migrate_files_name_unique,
      projects::migrate_projects_metadata,
      derived::migrate_media_durations,
      derived::migrate_segments_text_index,
  };
  for (Step step : steps) {
    if (auto r = step(conn); !r) return r;
  }
  return {};
}

}  // namespace kerno::storage::migrations
