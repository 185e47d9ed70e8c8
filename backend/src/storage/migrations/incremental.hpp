#pragma once
// The migration chain run at every start after the base schema. No version number:
// each step looks at the columns, tables and indexes it finds and adds only what is
// missing; no step reads every row once its work is done.
#include <expected>
#include <initializer_list>
#include <string_view>

#include "storage/sqlite.hpp"

namespace kerno::storage::migrations {

// The seventeen steps in order; stops at the first error.
std::expected<void, SqliteError> run_incremental(Connection& conn);

// A column and the statement that adds it; `then_sql` runs right after an addition.
struct ColumnAddition {
  std::string_view column;
  std::string_view add_sql;
  std::string_view then_sql = {};
};

// Reads the table's columns once and adds the missing ones in order; a table that does
// not exist is left alone. Yields whether the table exists.
std::expected<bool, SqliteError> add_missing_columns(Connection& conn, std::string_view table,
                                                     std::initializer_list<ColumnAddition> additions);

// The same as a step.
std::expected<void, SqliteError> add_columns_step(Connection& conn, std::string_view table,
                                                  std::initializer_list<ColumnAddition> additions);

namespace segments {
std::expected<void, SqliteError> migrate_segments_p2(Connection& conn);
std::expected<void, SqliteError> migrate_segments_uid(Connection& conn);
std::expected<void, SqliteError> migrate_segments_kind(Connection& conn);
std::expected<void, SqliteError> migrate_segments_text_stage(Connection& conn);
std::expected<void, SqliteError> migrate_segments_annotation(Connection& conn);
std::expected<void, SqliteError> migrate_segments_frozen(Connection& conn);
}  // namespace migrations::segments

namespace glossary {
std::expected<void, SqliteError> migrate_glossary_gly2(Connection& conn);
std::expected<void, SqliteError> migrate_glossary_gly3(Connection& conn);
}  // namespace migrations::glossary

namespace edit_log {
std::expected<void, SqliteError> migrate_edit_log_snapshots(Connection& conn);
}  // namespace migrations::edit_log

namespace files {
std::expected<void, SqliteError> migrate_files_import_provenance(Connection& conn);
std::expected<void, SqliteError> migrate_files_duration_sec(Connection& conn);
// Renames later holders of a shared name, logs each change, then adds the unique index.
std::expected<void, SqliteError> migrate_files_name_unique(Connection& conn);
}  // namespace migrations::files

namespace projects {
std::expected<void, SqliteError> migrate_projects_metadata(Connection& conn);
}  // namespace migrations::projects

namespace derived {
std::expected<void, SqliteError> migrate_media_durations(Connection& conn);
// Builds the segment text index when the index or one of its triggers is missing.
std::expected<void, SqliteError> migrate_segments_text_index(Connection& conn);
}  // namespace migrations::derived

}  // namespace kerno::storage::migrations
