#pragma once
#include <expected>
#include <string>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/types.hpp"

namespace kerno::storage::project_query_cmd {

// "project_list": every project, most recently changed first.
std::expected<std::vector<types::ProjectSummary>, std::string> project_list(const DbState& state);

// "project_load": one project with its files; an unknown id fails with "Query returned no rows".
std::expected<types::ProjectDetail, std::string> project_load(const DbState& state, const std::string& project_id);

}  // namespace kerno::storage::project_query_cmd
