/*
 * Brings a database file to the current layout, then builds a connection pool over it. The layout
 * work has a connection of its own, closed before the pool is built, so pooled connections start
 * from a finished schema. The provenance backfill is spawned last and needs the pool.
 */
#include "storage/bootstrap.hpp"

#include <sqlite3.h>

#include <system_error>

#include "storage/import_provenance.hpp"
#include "storage/migrations/incremental.hpp"
#include "storage/schema.hpp"

namespace kerno::storage::bootstrap {

std::expected<void, SqliteError> configure_pooled_connection(Connection& conn) {
  // SQLite keeps this setting per connection, not in the file, so it has to be repeated for each
  // one.
  if (auto r = conn.exec("PRAGMA foreign_keys = ON"); !r) return r;
  if (auto r = conn.exec("PRAGMA journal_mode = WAL"); !r) return r;
  int rc = sqlite3_busy_timeout(conn.raw(), static_cast<int>(kWriterBusyWait.count()));
  if (rc != SQLITE_OK) return std::unexpected(last_error(conn.raw(), rc));
  return {};
}

namespace {

// The order matters: both ensure steps come before the base schema, and the incremental migrations
// come last. The first failure ends the chain, so no step runs after one that did not finish.
std::expected<void, SqliteError> prepare_layout(Connection& conn) {
  if (auto r = schema::ensure_projects_schema_v2(conn); !r) return r;
  if (auto r = schema::ensure_segments_schema_v2(conn); !r) return r;
  if (auto r = schema::apply_base_schema(conn); !r) return r;
  return migrations::run_incremental(conn);
}

}  // namespace

std::expected<std::shared_ptr<Pool>, std::string> bootstrap_db_at(const std::filesystem::path& db_path,
                                                                  PoolSettings settings) {
  // A bare name such as "a.db" has an empty parent, which create_directories would report as an
  // error.
  if (db_path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(db_path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  {
    auto conn = Connection::open(db_path);
    if (!conn) return std::unexpected(conn.error().message);
    // Another process or a background task of an earlier start may be writing: wait for it
    // as the pooled connections do instead of failing the start at once.
    if (int rc = sqlite3_busy_timeout(conn->raw(), static_cast<int>(kWriterBusyWait.count())); rc != SQLITE_OK)
      return std::unexpected(last_error(conn->raw(), rc).message);
    if (auto r = prepare_layout(*conn); !r) return std::unexpected(r.error().message);
  }
  auto pool = Pool::build(db_path, configure_pooled_connection, settings);
  // A failed build skips the backfill and its error is returned below.
  if (pool) import_provenance::spawn_import_provenance_backfill(*pool, db_path.parent_path());
  return pool;
}

}  // namespace kerno::storage::bootstrap
