#pragma once
// Deleting a project with its files, segments and edit log, then its folders.
#include <expected>
#include <string>

#include "base/command_error.hpp"
#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::storage::project_delete_cmd {

// Deletes the row in one transaction; the folders go after the commit and never change
// the result.
std::expected<void, base::command_error::CommandError> project_delete_inner(const DbState& state,
                                                                      const std::string& project_id);

// "project_delete": the same on the blocking pool.
std::expected<void, base::command_error::CommandError> project_delete(base::AppHandle& app, const DbState& state,
                                                                const std::string& project_id);

}  // namespace kerno::storage::project_delete_cmd
