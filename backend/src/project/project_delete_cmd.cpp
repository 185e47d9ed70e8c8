/*
 * Deletes a project in two stages: its database row inside a transaction, then its stored files.
 * The command wrapper runs both on the blocking pool.
 */
#include "project/project_delete_cmd.hpp"

#include "project/blocking_task.hpp"
#include "project/db_transaction.hpp"
#include "project/project_storage.hpp"
#include "project/utils.hpp"

namespace kerno::project::project_delete_cmd {

using command_error::CommandError;

std::expected<void, CommandError> project_delete_inner(const DbState& state, const std::string& project_id) {
  {
    // The connection and transaction live only in this block, so the storage cleanup starts after
    // the commit and without holding them.
    auto conn = utils::open_db(state);
    if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
    db_transaction::Transaction tx(**conn);
    if (auto r = tx.begin(); !r) return std::unexpected(CommandError::db(r.error().message));
    auto deleted = (*conn)->execute("DELETE FROM projects WHERE id = ?1", project_id);
    if (!deleted) return std::unexpected(CommandError::db(deleted.error().message));
    // No matching row means an unknown id; returning here skips the storage cleanup as well.
    if (*deleted == 0) return std::unexpected(CommandError::project_not_found());
    if (auto r = tx.commit(); !r) return std::unexpected(CommandError::db(r.error().message));
  }
  // Files go last: a failed delete returns earlier and leaves them in place for the project that
  // still exists.
  project_storage::cleanup_deleted_project_storage(state, project_id);
  return {};
}

std::expected<void, CommandError> project_delete(app::AppHandle& app, const DbState& state,
                                                 const std::string& project_id) {
  auto ran = blocking_task::run_blocking_task(app, [&] { return project_delete_inner(state, project_id); });
  // Two layers of result: the outer one says whether the task ran, the inner one carries the
  // deletion's own error unchanged.
  if (!ran) return std::unexpected(CommandError::delete_project(ran.error()));
  return *ran;
}

}  // namespace kerno::project::project_delete_cmd
