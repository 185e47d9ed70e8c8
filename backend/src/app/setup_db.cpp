/*
 * Prepares the application's persistent state at startup: the data folder, then the database and
 * its pool, then clean-up after interrupted imports, then the media scope. A failure in the first
 * two steps ends setup with an error, since no usable DbState exists yet. The later steps only
 * write to the desktop log, so startup goes on without them.
 */
#include "app/setup_db.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "exchange/name_conflict.hpp"
#include "exchange/overwrite_set_aside.hpp"
#include "storage/asset_scope.hpp"
#include "storage/bootstrap.hpp"
#include "storage/data_paths.hpp"
#include "storage/queries.hpp"

namespace kerno::app {

namespace fs = std::filesystem;

namespace {

// An import that ended with the program may have left replaced files under stand-in names:
// those it recorded are settled as it would have settled them, any others get their names back,
// except those of an import still running in another process.
void restore_files_set_aside(const DbState& state) {
  // Settling comes first because it also yields held_ids, which the restore below needs to leave
  // those imports alone.
  const auto recorded = exchange::overwrite_set_aside::settle_recorded_set_asides(state);
  if (recorded.settled > 0)
    base::desktop_log::append_desktop_log_line(state.app_data_root,
                                               fmt::format("INFO bundle_set_aside_settled count={}", recorded.settled));
  auto conn = storage::queries::open_db(state);
  // A failed open is turned into the same error type as a failed restore, so one warning covers
  // both.
  auto restored = conn ? exchange::name_conflict::restore_set_aside_names(**conn, recorded.held_ids)
                       : std::expected<std::uint64_t, std::string>(std::unexpected(conn.error()));
  if (!restored)
    base::desktop_log::append_desktop_log_line(state.app_data_root, fmt::format("WARN bundle_set_aside_restore_failed: {}", restored.error()));
  else if (*restored > 0)
    base::desktop_log::append_desktop_log_line(state.app_data_root, fmt::format("INFO bundle_set_aside_restored count={}", *restored));
}

}  // namespace

std::expected<DbState, std::string> setup_db(base::AppHandle& app) {
  auto base = app.app_data_base_dir();
  if (!base) return std::unexpected(std::string("unable to determine the application data folder"));
  fs::path root = storage::data_paths::resolve_app_data_root(*base);
  std::error_code ec;
  // An existing folder is no error here, so later starts pass too. The database file and the log
  // are both placed in this folder.
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path db_path = root / "kerno.sqlite3";
  auto pool = storage::bootstrap::bootstrap_db_at(db_path);
  if (!pool) return std::unexpected(pool.error());
  DbState state{root, db_path, *pool};
  // Runs before the state is returned, so the caller first sees the files under their settled
  // names.
  restore_files_set_aside(state);
  if (auto scoped = storage::asset_scope::register_project_media_asset_scope(app, state); !scoped)
    base::desktop_log::append_desktop_log_line(root, fmt::format("WARN asset_scope_failed: {}", scoped.error()));
  base::desktop_log::append_desktop_log_line(root, "INFO database_ready");
  base::desktop_log::append_desktop_log_line(root, fmt::format("INFO parity project: app_data_root=present db_path=present root={} db={}",
                                                   root.string(), db_path.string()));
  return state;
}

}  // namespace kerno::app
