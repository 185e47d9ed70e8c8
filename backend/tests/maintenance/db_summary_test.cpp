/*
 * Tests the text summaries made from a database and its data folder: row counts, the number of
 * peak files and a table of recent edit-log rows. Failures are expected as text within the
 * summary, so one bad query or an unopenable database does not cost the rest of it. The query
 * helpers take a connection from open_for_reading, while the project summary takes the database
 * path and the data root.
 */
#include "maintenance/diagnostics/db_summary.hpp"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace db_summary = kerno::maintenance::diagnostics::db_summary;
using kerno::testing::DbFixture;
using kerno::testing::TempDir;
using kerno::testing::write_file;

TEST(ProjectSummary, CountsRowsAndPeakFiles) {
  DbFixture db;
  // The schema version is read from the database itself, so a new migration does not break this
  // expectation.
  EXPECT_EQ(db_summary::format_project_summary(db.state().db_path, db.root()),
            fmt::format("db_open: ok\nschema_user_version: {}\nprojects: 0\nfiles: 0\nsegments: 0\n"
                        "edit_log_rows: 0\npeak_dat_files: 0\n",
                        kerno::testing::query_text(db.state().db_path, "PRAGMA user_version")));

  db.add_project("p1", "A");
  db.add_file("f1", "p1", "a", "text", std::nullopt);
  db.sql("INSERT INTO segments (file_id, idx, text, uid) VALUES ('f1', 0, 'x', 'u0'), ('f1', 1, 'y', 'u1')");
  const fs::path peaks = db.root() / "projects" / "p1" / "peaks";
  fs::create_directories(peaks);
  // Only a.dat counts. The upper-case extension, the .meta.json file and the symbolic link are all
  // left out, though the link points to a counted file.
  write_file(peaks / "a.dat", "1");
  write_file(peaks / "b.DAT", "2");
  write_file(peaks / "a.meta.json", "{}");
  fs::create_symlink(peaks / "a.dat", peaks / "c.dat");
  const std::string summary = db_summary::format_project_summary(db.state().db_path, db.root());
  EXPECT_NE(summary.find("projects: 1\nfiles: 1\nsegments: 2\nedit_log_rows: 0\npeak_dat_files: 1\n"),
            std::string::npos)
      << summary;
}

TEST(ProjectSummary, UnopenableDatabaseAndFailingQueries) {
  TempDir dir;
  const std::string missing = db_summary::format_project_summary(dir.path() / "none.sqlite3", dir.path());
  // Without a connection the row counts are left out, but the peak files come from the folder and
  // are still reported.
  EXPECT_EQ(missing, "db_open: error:unable to open database file\npeak_dat_files: 0\n");

  kerno::testing::exec_on(dir.path() / "bare.sqlite3", "CREATE TABLE projects (id TEXT)");
  auto conn = db_summary::open_for_reading(dir.path() / "bare.sqlite3");
  ASSERT_TRUE(conn);
  // A count is returned as text, and a failing query puts its error in the same place. A query
  // that succeeds without a row is an error as well, not a zero.
  EXPECT_EQ(db_summary::scalar_count(*conn, "SELECT COUNT(*) FROM projects"), "0");
  EXPECT_EQ(db_summary::scalar_count(*conn, "SELECT COUNT(*) FROM files"), "error:no such table: files");
  EXPECT_EQ(db_summary::scalar_count(*conn, "SELECT 1 WHERE 0"), "error:query returned no rows");
}

TEST(PeakFileCount, StopsAtTheLimit) {
  TempDir dir;
  EXPECT_EQ(db_summary::count_peak_dat_files(dir.path()), "0");
  const fs::path folder = dir.path() / "projects" / "p" / "peaks";
  fs::create_directories(folder);
  // One file below the limit of 50,000, so the count is still exact.
  for (int i = 0; i < 49'999; ++i) write_file(folder / fmt::format("{}.dat", i), "");
  EXPECT_EQ(db_summary::count_peak_dat_files(dir.path()), "49999");
  fs::create_directories(dir.path() / "projects" / "q");
  // This file lies outside a peaks folder and still counts, which brings the total to 50,000. From
  // there the result is only a lower bound.
  write_file(dir.path() / "projects" / "q" / "last.dat", "");
  EXPECT_EQ(db_summary::count_peak_dat_files(dir.path()), ">=50000");
}

TEST(RecentEditLog, NewestFiveHundredRowsOneLineEach) {
  DbFixture db;
  db.add_project("p1", "A");
  {
    auto conn = db.conn();
    // One transaction for all 600 rows, so SQLite does not commit each insert separately.
    ASSERT_TRUE(conn->exec("BEGIN"));
    for (int id = 1; id <= 600; ++id)
      ASSERT_TRUE(conn->execute("INSERT INTO edit_log (id, project_id, at_ms, kind, detail) VALUES (?1, 'p1', ?2, 'k', ?3)",
                                id, id * 10, id == 600 ? std::string("two\nlines\twith tab {\"text\":\"x\"}")
                                                       : fmt::format("{{\"text\":\"said {}\"}}", id)));
    ASSERT_TRUE(conn->exec("COMMIT"));
  }
  auto conn = db_summary::open_for_reading(db.state().db_path);
  ASSERT_TRUE(conn);
  auto tsv = db_summary::recent_edit_log_tsv(*conn);
  ASSERT_TRUE(tsv) << tsv.error();
  std::vector<std::string> lines;
  // Takes only lines that end in a line feed; a last line without one would be missing from the
  // count below.
  for (std::size_t at = 0, lf; (lf = tsv->find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(tsv->substr(at, lf - at));
  // The header and 500 rows.
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(lines[0], "id\tproject_id\tat_ms\tkind\tdetail");
  // The line feed and tabs in the detail become blanks, or they would split the row or add
  // columns. This detail does not begin as JSON, so its "text" value stays, while the rows below
  // lose theirs.
  EXPECT_EQ(lines[1], "600\tp1\t6000\tk\ttwo lines with tab {\"text\":\"x\"}");
  EXPECT_EQ(lines[2], "599\tp1\t5990\tk\t{\"text\": \"[REDACTED]\"}");
  EXPECT_EQ(lines[500], "101\tp1\t1010\tk\t{\"text\": \"[REDACTED]\"}");

  DbFixture empty;
  auto empty_conn = db_summary::open_for_reading(empty.state().db_path);
  ASSERT_TRUE(empty_conn);
  EXPECT_EQ(db_summary::recent_edit_log_tsv(*empty_conn), "id\tproject_id\tat_ms\tkind\tdetail\n");
}
