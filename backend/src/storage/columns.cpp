#include "storage/columns.hpp"

#include <algorithm>
#include <array>

namespace kerno::storage::columns {

namespace {
// A table missing from this list is refused by table_columns even if the database has it.
constexpr std::array<std::string_view, 5> kKnownTables = {"files", "segments", "projects", "glossary_terms",
                                                          "edit_log_snapshots"};
}

std::expected<std::vector<std::string>, SqliteError> table_columns(Connection& conn, std::string_view table) {
  if (std::find(kKnownTables.begin(), kKnownTables.end(), table) == kKnownTables.end())
    return std::unexpected(SqliteError{SQLITE_RANGE, "Invalid parameter name: " + std::string(table)});
  // The name is one of the fixed table names above, never outside input.
  auto stmt = conn.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    // In a table_info row column 0 is the position and column 1 the name.
    names.push_back(stmt->get_text(1));
  }
  return names;
}

bool has_column(const std::vector<std::string>& columns, std::string_view name) {
  // The match is exact, though SQLite itself ignores ASCII case in column names: "Idx" does not
  // find "idx".
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

}  // namespace kerno::storage::columns
