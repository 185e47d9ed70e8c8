/*
 * Adds five descriptive text columns to `projects`, each nullable, so existing projects simply
 * hold NULL.
 */
#include "storage/migrations/incremental.hpp"

namespace kerno::storage::migrations::projects {

// Each column is checked separately, so a table that already has `narrator` and `recorded_at` gets
// just the other three.
std::expected<void, SqliteError> migrate_projects_metadata(Connection& conn) {
  return add_columns_step(conn, "projects",
                          {{"narrator", "ALTER TABLE projects ADD COLUMN narrator TEXT"},
                           {"recorded_at", "ALTER TABLE projects ADD COLUMN recorded_at TEXT"},
                           {"location", "ALTER TABLE projects ADD COLUMN location TEXT"},
                           {"subject", "ALTER TABLE projects ADD COLUMN subject TEXT"},
                           {"transcriber", "ALTER TABLE projects ADD COLUMN transcriber TEXT"}});
}

}  // namespace kerno::storage::migrations::projects
