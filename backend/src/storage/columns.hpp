#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.hpp"

namespace kerno::storage::columns {

// Column names of one of the known tables, in declaration order; empty when the table
// does not exist. Any other table name fails without touching the database.
std::expected<std::vector<std::string>, SqliteError> table_columns(Connection& conn, std::string_view table);

bool has_column(const std::vector<std::string>& columns, std::string_view name);

}  // namespace kerno::storage::columns
