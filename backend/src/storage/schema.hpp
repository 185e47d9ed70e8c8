#pragma once
#include <expected>

#include "storage/sqlite.hpp"

namespace kerno::storage::schema {

// Drops the first-generation layout (a `projects` table with `audio_storage_path`).
std::expected<void, SqliteError> ensure_projects_schema_v2(Connection& conn);
// Drops a `segments` table that has no `file_id` column.
std::expected<void, SqliteError> ensure_segments_schema_v2(Connection& conn);
// Creates the four base tables and their indexes when missing.
std::expected<void, SqliteError> apply_base_schema(Connection& conn);

extern const char* const kBaseSchema;

}  // namespace kerno::storage::schema
