/*
 * Reads projects for display: a light list with file counts, and one project in full. Errors are
 * passed on as plain text.
 */
#include "storage/project_query_cmd.hpp"

#include "storage/queries.hpp"

namespace kerno::storage::project_query_cmd {

std::expected<std::vector<types::ProjectSummary>, std::string> project_list(const DbState& state) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // The LEFT JOIN keeps projects without files, and COUNT(f.id) skips the NULL of such a row,
  // giving 0 where COUNT(*) would give 1.
  auto stmt = (*conn)->prepare(
      "SELECT p.id, p.name, p.updated_at_ms, COUNT(f.id) as file_count FROM projects p "
      "LEFT JOIN files f ON p.id = f.project_id GROUP BY p.id ORDER BY p.updated_at_ms DESC");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<types::ProjectSummary> projects;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // The count goes in before the timestamp, the reverse of the SELECT's order.
    projects.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_int64(3), stmt->get_int64(2)});
  }
  return projects;
}

std::expected<types::ProjectDetail, std::string> project_load(const DbState& state, const std::string& project_id) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // Passing the state turns on the disk checks and the filling in of import sizes.
  return queries::project_detail_inner(**conn, project_id, &state);
}

}  // namespace kerno::storage::project_query_cmd
