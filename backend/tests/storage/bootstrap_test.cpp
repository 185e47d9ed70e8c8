// Data root resolution, database bootstrap, layout guards and the connection pool.
#include <gtest/gtest.h>

#include <thread>

#include "storage/bootstrap.hpp"
#include "storage/columns.hpp"
#include "storage/data_paths.hpp"
#include "support/test_support.hpp"

namespace kerno::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(AppDataRoot, NestedFolderWinsOnlyWhenItHoldsData) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& nested);
    bool nested_is_root;
  };
  // An entry counts only if it is of the right kind: logs or projects as a folder, the database as
  // a regular file. Its content does not matter, so an empty logs folder or a zero-byte database
  // is enough to select the nested root.
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"empty nested folder", [](const fs::path& n) { fs::create_directories(n); }, false},
      {"empty logs folder", [](const fs::path& n) { fs::create_directories(n / "logs"); }, true},
      {"projects folder", [](const fs::path& n) { fs::create_directories(n / "projects"); }, true},
      {"models is a file", [](const fs::path& n) { write_file(n / "models", "x"); }, false},
      {"database file", [](const fs::path& n) { write_file(n / "kerno.sqlite3", ""); }, true},
      {"database is a folder", [](const fs::path& n) { fs::create_directories(n / "kerno.sqlite3"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh base for each case keeps one case's folders from deciding the next. The nested path
    // is not created here; prepare does that where the case needs it.
    TempDir base;
    fs::path nested = base.path() / "studio.halvenmoor.kerno";
    c.prepare(nested);
    EXPECT_EQ(data_paths::resolve_app_data_root(base.path()), c.nested_is_root ? nested : base.path());
  }
}

// Returns the first column of the first row as text, which is why callers compare numbers with
// strings such as "5000".
std::string scalar(Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.has_value());
  auto row = stmt->step();
  EXPECT_TRUE(row.has_value() && *row);
  return stmt->get_text(0);
}

TEST(Bootstrap, PooledConnectionsAreConfigured) {
  TempDir dir;
  // Nothing here creates "sub", so the bootstrap has to make the parent folder before SQLite can
  // open the file.
  auto pool = bootstrap::bootstrap_db_at(dir.path() / "sub" / "kerno.sqlite3");
  ASSERT_TRUE(pool.has_value()) << pool.error();
  auto conn = (*pool)->get();
  ASSERT_TRUE(conn.has_value());
  // SQLite keeps foreign_keys and busy_timeout per connection, so they must be set on each one the
  // pool opens. WAL mode, in contrast, is stored in the database file.
  EXPECT_EQ(scalar(**conn, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(**conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(**conn, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(scalar(**conn, "PRAGMA user_version"), "0");
}

TEST(Bootstrap, ExhaustedPoolTimesOut) {
  TempDir dir;
  PoolSettings settings;
  settings.size = 2;
  settings.checkout_wait = std::chrono::milliseconds(200);
  auto pool = bootstrap::bootstrap_db_at(dir.path() / "kerno.sqlite3", settings);
  ASSERT_TRUE(pool.has_value());
  // These two checkouts use up the pool of two, so the third waits the full 200 ms and then
  // reports the timeout as an error value.
  auto a = (*pool)->get();
  auto b = (*pool)->get();
  ASSERT_TRUE(a && b);
  auto c = (*pool)->get();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "timed out waiting for connection");
  // A returned connection serves the next waiter.
  std::thread release([held = std::move(*a)]() mutable { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  // The thread's lambda owns the checkout moved out of a and gives it back when it is destroyed.
  // After the join that connection is free again, while b still holds the other.
  release.join();
  EXPECT_TRUE((*pool)->get().has_value());
}

// How many descriptors of this process have the database file itself open.
std::size_t open_handles_of(const fs::path& db) {
  std::size_t n = 0;
  // On Linux each entry here is a symlink to the open file. The comparison is on the exact path,
  // so SQLite's -wal and -shm files are not counted.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor may be closed between listing and reading; with the error code that yields an
    // empty path, which does not match, instead of an exception.
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == db) ++n;
  }
  return n;
}

TEST(Bootstrap, PoolOpensConnectionsAsCheckoutsNeedThem) {
  TempDir dir;
  // The links in /proc show resolved paths, so a symlink in the temp path would make every count
  // 0. Only the folder is made canonical because the database does not exist yet.
  const fs::path db = fs::canonical(dir.path()) / "kerno.sqlite3";
  PoolSettings settings;
  settings.size = 3;
  settings.checkout_wait = std::chrono::milliseconds(200);
  auto pool = Pool::build(db, bootstrap::configure_pooled_connection, settings);
  ASSERT_TRUE(pool.has_value()) << pool.error();
  // Building opens one connection at once, although size allows three; the others wait for demand.
  EXPECT_EQ(open_handles_of(db), 1u);
  {
    // The first checkout takes the connection opened by the build and the second opens another,
    // giving 2. Both go back at the end of this block.
    auto a = (*pool)->get();
    auto b = (*pool)->get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(open_handles_of(db), 2u);
  }
  // Returned connections serve the next checkouts before any new one opens.
  {
    auto a = (*pool)->get();
    auto b = (*pool)->get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(open_handles_of(db), 2u);
    // With both returned connections in use again, this checkout opens the third and last. The
    // pool is then at its size of 3, so a fourth checkout fails after its wait.
    auto c = (*pool)->get();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(open_handles_of(db), 3u);
    EXPECT_FALSE((*pool)->get().has_value());
  }
}

TEST(Bootstrap, ConfigurationFailureReportsTheSqliteError) {
  TempDir dir;
  PoolSettings settings;
  settings.build_wait = std::chrono::milliseconds(100);
  auto pool = Pool::build(dir.path() / "kerno.sqlite3",
                          [](Connection& c) { return c.exec("PRAGMA no_such_thing; SELECT * FROM missing"); },
                          settings);
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error(), "timed out waiting for connection: no such table: missing");
}

// Builds an old database with the given statements on a plain connection.
fs::path old_database(const fs::path& dir, const char* sql) {
  // The file name matters: backups_in looks for copies named after it. The connection closes on
  // return, so the bootstrap starts on a file nobody holds open.
  fs::path path = dir / "kerno.sqlite3";
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(conn->exec(sql).has_value());
  return path;
}

std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("kerno.sqlite3.backup-", 0) == 0) out.push_back(e.path());
  return out;
}

TEST(LayoutGuards, FirstGenerationLayoutIsBackedUpThenRebuilt) {
  TempDir dir;
  fs::path path = old_database(dir.path(), R"SQL(
    CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT, audio_storage_path TEXT);
    INSERT INTO projects VALUES ('p1', 'old', '/a.wav');
    CREATE TABLE glossary_terms (id INTEGER PRIMARY KEY, term TEXT, created_at_ms INTEGER);
    INSERT INTO glossary_terms (term, created_at_ms) VALUES ('术语', 1);
  )SQL");
  auto pool = bootstrap::bootstrap_db_at(path);
  ASSERT_TRUE(pool.has_value()) << pool.error();
  auto conn = (*pool)->get();
  // The rebuild empties projects but carries the glossary over, so the old project row survives
  // only in the backup opened below.
  EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM projects"), "0");
  EXPECT_EQ(scalar(**conn, "SELECT term FROM glossary_terms"), "术语");
  auto cols = columns::table_columns(**conn, "projects");
  EXPECT_FALSE(columns::has_column(*cols, "audio_storage_path"));

  auto backups = backups_in(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  auto old = Connection::open(backups[0]);
  EXPECT_EQ(scalar(*old, "SELECT audio_storage_path FROM projects WHERE id = 'p1'"), "/a.wav");

  // A second start finds the current layout and makes no further copy.
  conn = std::unexpected(std::string());
  // The arrow reaches the pointer inside the expected, so this lets go of the pool itself. The
  // checkout was dropped just before, so the second start does not share the file with the first
  // pool.
  pool->reset();
  ASSERT_TRUE(bootstrap::bootstrap_db_at(path).has_value());
  EXPECT_EQ(backups_in(dir.path()).size(), 1u);
}

// Here only the segments table is outdated. It is recreated with file_id and without its rows, the
// project row stays, and a backup is still made because segment text is lost.
TEST(LayoutGuards, SegmentsWithoutFileIdAreDroppedOthersKept) {
  TempDir dir;
  fs::path path = old_database(dir.path(), R"SQL(
    CREATE TABLE projects (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, created_at_ms INTEGER NOT NULL,
                           updated_at_ms INTEGER NOT NULL);
    INSERT INTO projects VALUES ('p1', 'kept', 1, 1);
    CREATE TABLE segments (id INTEGER PRIMARY KEY, project_id TEXT, text TEXT);
    INSERT INTO segments (project_id, text) VALUES ('p1', 'lost');
  )SQL");
  auto pool = bootstrap::bootstrap_db_at(path);
  ASSERT_TRUE(pool.has_value()) << pool.error();
  auto conn = (*pool)->get();
  EXPECT_EQ(scalar(**conn, "SELECT name FROM projects"), "kept");
  EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM segments"), "0");
  EXPECT_TRUE(columns::has_column(*columns::table_columns(**conn, "segments"), "file_id"));
  EXPECT_EQ(backups_in(dir.path()).size(), 1u);
}

TEST(Columns, OnlyKnownTablesAreQueried) {
  TempDir dir;
  auto conn = Connection::open(dir.path() / "x.sqlite3");
  ASSERT_TRUE(conn->exec("CREATE TABLE correction_memory (id INTEGER)").has_value());
  // The table exists in this database, so the refusal comes from the list of known names and not
  // from SQLite.
  auto refused = columns::table_columns(*conn, "correction_memory");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("correction_memory"), std::string::npos);
  // A known table that is absent gives an empty list and no error. A SQLite table has at least one
  // column, so empty means the table is not there.
  auto missing = columns::table_columns(*conn, "files");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
}

TEST(Schema, ConstraintsHold) {
  TempDir dir;
  auto pool = bootstrap::bootstrap_db_at(dir.path() / "kerno.sqlite3");
  ASSERT_TRUE(pool.has_value());
  auto conn = (*pool)->get();
  Connection& c = **conn;
  ASSERT_TRUE(c.execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, 1, 1)", "p",
                        "P"));
  // The project exists, which leaves the file type as the only fault; the next insert has a valid
  // type and a missing project instead.
  auto bad_type = c.execute("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
                            "VALUES ('f', 'p', 'n', 'video', 1, 1)");
  ASSERT_FALSE(bad_type.has_value());
  EXPECT_NE(bad_type.error().message.find("CHECK constraint failed"), std::string::npos);
  auto orphan = c.execute("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
                          "VALUES ('f', 'nope', 'n', 'text', 1, 1)");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_NE(orphan.error().message.find("FOREIGN KEY"), std::string::npos);
  ASSERT_TRUE(c.execute("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
                        "VALUES ('f', 'p', 'n', 'text', 1, 1)"));
  ASSERT_TRUE(c.execute("INSERT INTO segments (file_id, idx, uid) VALUES ('f', 0, 'u')"));
  // The uid differs, so it is the repeated idx 0 within one file that is refused.
  EXPECT_FALSE(c.execute("INSERT INTO segments (file_id, idx, uid) VALUES ('f', 0, 'v')").has_value());
  // Deleting the project must cascade through files to segments, two levels down.
  ASSERT_TRUE(c.execute("DELETE FROM projects WHERE id = 'p'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM segments"), "0");
}

}  // namespace
}  // namespace kerno::storage
