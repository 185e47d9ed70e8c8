/*
 * Creates the data folder, bootstraps the SQLite database inside it and returns a DbState with the
 * root, the database path and the pool. A folder or database failure ends the setup with an error
 * text. A failed media scope registration only leaves a warning in the desktop log.
 */
#include "project/setup_db.hpp"

#include <system_error>

#include <fmt/format.h>

#include "db/bootstrap.hpp"
#include "project/app_data_paths.hpp"
#include "project/asset_scope.hpp"
#include "project/desktop_log.hpp"

namespace kerno::project {

namespace fs = std::filesystem;

std::expected<DbState, std::string> setup_db(app::AppHandle& app) {
  auto base = app.app_data_base_dir();
  if (!base) return std::unexpected(std::string("unable to determine the application data folder"));
  fs::path root = app_data_paths::resolve_app_data_root(*base);
  std::error_code ec;
  // Runs before the bootstrap because SQLite creates a missing file but not a missing folder; a
  // folder that already exists leaves ec clear.
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path db_path = root / "kerno.sqlite3";
  auto pool = db::pool::bootstrap_db_at(db_path);
  if (!pool) return std::unexpected(pool.error());
  DbState state{root, db_path, *pool};
  if (auto scoped = asset_scope::register_project_media_asset_scope(app, state); !scoped)
    utils::append_desktop_log_line(root, fmt::format("WARN asset_scope_failed: {}", scoped.error()));
  utils::append_desktop_log_line(root, "INFO database_ready");
  utils::append_desktop_log_line(root, fmt::format("INFO parity project: app_data_root=present db_path=present root={} db={}",
                                                   root.string(), db_path.string()));
  return state;
}

}  // namespace kerno::project
