/*
 * Sets up a real database file in a temporary folder and gives tests short ways to fill and read
 * it. The fixture's rows go in through its connection pool, while exec_on and query_text open a
 * connection of their own from a path, so they also work on a database that another process uses.
 * Failures are thrown as runtime_error.
 */
#include "support/db_fixture.hpp"

#include "storage/bootstrap.hpp"
#include "storage/sqlite.hpp"

namespace kerno::testing {

// The data root is one level below the temporary folder, so that a path escaping the root
// still lands in a folder the test owns.
DbFixture::DbFixture() {
  auto root = dir_.path() / "data";
  std::filesystem::create_directories(root);
  auto db_path = root / "kerno.sqlite3";
  auto pool = storage::bootstrap::bootstrap_db_at(db_path);
  if (!pool) throw std::runtime_error(pool.error());
  state_ = DbState{root, db_path, *pool};
}

storage::PooledConnection DbFixture::conn() {
  auto c = state_.pool->get();
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

void DbFixture::add_project(const std::string& id, const std::string& name, std::int64_t updated_at_ms) {
  // The creation time is fixed at 1; a test that cares about the order of changes sets only the
  // update time.
  sql("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, 1, ?3)", id, name,
      updated_at_ms);
}

void DbFixture::add_file(const std::string& id, const std::string& project_id, const std::string& name,
                         const std::string& file_type, const std::optional<std::string>& audio_path,
                         std::int64_t created_at_ms) {
  // ?6 fills both time columns, so a new file counts as last changed when it was created.
  sql("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      id, project_id, name, file_type, audio_path, created_at_ms);
}

namespace {

// Background work of a started database (the provenance backfill) may still be writing.
storage::Connection open_waiting(const std::filesystem::path& db_path) {
  auto conn = storage::Connection::open(db_path);
  if (!conn) throw std::runtime_error(conn.error().message);
  // SQLite retries for up to 5 s while another connection holds the lock, instead of failing at
  // once with SQLITE_BUSY.
  sqlite3_busy_timeout(conn->raw(), 5000);
  return std::move(*conn);
}

}  // namespace

void exec_on(const std::filesystem::path& db_path, std::string_view sql) {
  auto conn = open_waiting(db_path);
  if (auto r = conn.exec(sql); !r) throw std::runtime_error(r.error().message);
}

std::string query_text(const std::filesystem::path& db_path, std::string_view sql) {
  auto conn = open_waiting(db_path);
  auto stmt = conn.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error().message);
  auto row = stmt->step();
  if (!row) throw std::runtime_error(row.error().message);
  // A failed step has already thrown above, so an empty text here means no row or an empty first
  // column.
  return *row ? stmt->get_text(0) : std::string();
}

}  // namespace kerno::testing
