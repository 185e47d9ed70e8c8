/*
 * Deletes a project's row and then cleans up its folders on disk. The row goes first, in a
 * transaction of its own. After the commit, media that rows of other projects still use are moved
 * out of the project's folders, and the folders are removed once that has succeeded. From the
 * commit on the caller gets success whatever the disk work does.
 */
#include "storage/project_delete_cmd.hpp"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "storage/file_storage_transfer.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "storage/removal.hpp"
#include "storage/transaction.hpp"

namespace kerno::storage::project_delete_cmd {

namespace fs = std::filesystem;
using base::command_error::CommandError;

namespace {

struct SharingRow {
  std::string file_id;
  std::string project_id;
  std::string audio_path;
};

// Rows of other projects whose medium lies in this project's folders, grouped by medium.
std::expected<std::map<fs::path, std::vector<SharingRow>>, std::string> media_shared_from(
    storage::Connection& conn, const DbState& state, const fs::path& base, const std::string& project_id) {
  // The instr test is a cheap text filter: a path can contain the id without lying in the
  // project's folders, so the path check in the loop decides.
  auto stmt = conn.prepare(
      "SELECT id, project_id, audio_path FROM files WHERE project_id != ?1 AND audio_path IS NOT NULL "
      "AND instr(audio_path, ?1) > 0");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(project_id); !b) return std::unexpected(b.error().message);
  std::map<fs::path, std::vector<SharingRow>> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return out;
    SharingRow r{stmt->get_text(0), stmt->get_text(1), stmt->get_text(2)};
    auto medium = media_base::dir::resolve_audio_path(state.app_data_root, r.audio_path);
    if (!medium || !file_storage_transfer::in_project_folders(state, base, project_id, *medium)) continue;
    // The key is the resolved path, so rows whose stored texts differ but resolve alike share one
    // group.
    out[*medium].push_back(std::move(r));
  }
}

// Before a project's folders go: every medium there that a row of another project still
// uses moves into that row's project, and every row using it follows. A failure keeps
// the folders.
std::expected<void, std::string> rehome_shared_media(const DbState& state, const std::string& project_id) {
  auto base = media_base::dir::resolve_media_base(state.app_data_root);
  if (!base) return std::unexpected(base.error());
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto shared = media_shared_from(**conn, state, *base, project_id);
  if (!shared) return std::unexpected(shared.error());
  for (const auto& [medium, rows] : *shared) {
    // A group comes into being with its first push_back, so front() has a row to return.
    const SharingRow& keeper = rows.front();
    auto moved = file_storage_transfer::relocate_file_storage_between_projects(state, keeper.file_id, project_id,
                                                                               keeper.project_id, keeper.audio_path);
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) continue;
    // The keeper is among these rows too. With rows in projects B and C on one medium and B's
    // first, the file moves to B and both rows get the new path.
    for (const SharingRow& r : rows) {
      auto u = (*conn)->execute("UPDATE files SET audio_path = ?1 WHERE id = ?2", **moved, r.file_id);
      if (!u) return std::unexpected(u.error().message);
    }
  }
  return {};
}

}  // namespace

std::expected<void, CommandError> project_delete_inner(const DbState& state, const std::string& project_id) {
  {
    // The block ends before the disk work, so this connection is back in the pool when
    // rehome_shared_media asks for one.
    auto conn = queries::open_db(state);
    if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
    transaction::Transaction tx(**conn);
    if (auto r = tx.begin(); !r) return std::unexpected(CommandError::db(r.error().message));
    // Files, segments and edit log follow through ON DELETE CASCADE, which needs foreign_keys
    // switched on for this connection.
    auto deleted = (*conn)->execute("DELETE FROM projects WHERE id = ?1", project_id);
    if (!deleted) return std::unexpected(CommandError::db(deleted.error().message));
    // An unknown id leaves here, before anything on disk is touched.
    if (*deleted == 0) return std::unexpected(CommandError::project_not_found());
    if (auto r = tx.commit(); !r) return std::unexpected(CommandError::db(r.error().message));
  }
  // Has to come before the cleanup, which removes the folders recursively with whatever is still
  // in them.
  if (auto kept = rehome_shared_media(state, project_id); !kept) {
    base::desktop_log::append_desktop_log_line(
        state.app_data_root,
        fmt::format("WARN project_storage_cleanup project_id={} shared media kept in place: {}", project_id, kept.error()));
    return {};
  }
  removal::cleanup_deleted_project_storage(state, project_id);
  return {};
}

std::expected<void, CommandError> project_delete(base::AppHandle& app, const DbState& state,
                                                 const std::string& project_id) {
  // The lambda borrows the arguments by reference, so the task must finish before this function
  // returns.
  auto ran = base::blocking_task::run_blocking_task(app, [&] { return project_delete_inner(state, project_id); });
  // The outer result says whether the task ran, the inner one how the deletion went.
  if (!ran) return std::unexpected(CommandError::delete_project(ran.error()));
  return *ran;
}

}  // namespace kerno::storage::project_delete_cmd
