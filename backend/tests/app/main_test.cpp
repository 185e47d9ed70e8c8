// Start-up through the real executable: storage, start-up log lines, exit codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <regex>

#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Gives the first column of the first row as text. A failed open or prepare, no row and a NULL all
// give the empty string, so callers compare with a non-empty value. The read-only open keeps a
// check from creating the database it looks for.
std::string query_one(const fs::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    // The text belongs to the statement and has to be copied before sqlite3_finalize.
    if (t) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return out;
}

// Runs one command per process and checks both the exit code and the exact output. Failures are
// also answered on stdout, as a JSON string with a newline, and differ from a success by exit code
// 1.
TEST(Startup, InvokeAnswersOnStdoutWithExitCode) {
  TempDir home;
  struct Case {
    const char* command;
    std::optional<std::string> json;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {"app_version", std::nullopt, 0, "\"1.0.0\"\n"},
      {"nope", std::nullopt, 1, "\"Command nope not found\"\n"},
      {"ui_desktop_log", "{}", 1,
       "\"invalid args `level` for command `ui_desktop_log`: command ui_desktop_log missing required key level\"\n"},
      {"ui_desktop_log", R"({"level":"WARN","message":"x"})", 0, "null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = invoke(home.path(), c.command, c.json);
    // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// A single harmless command on an empty home is enough to set up storage. The results are then
// read from outside, through a separate SQLite connection and the log file.
TEST(Startup, FirstStartCreatesDatabaseAndLogLines) {
  TempDir home;
  auto r = invoke(home.path(), "app_build_info");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fs::path root = data_root_for(home.path());
  fs::path db = root / "kerno.sqlite3";
  ASSERT_TRUE(fs::is_regular_file(db));
  // WAL mode is recorded in the database file, so a new connection still sees it after the program
  // has ended.
  EXPECT_EQ(query_one(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_one(db, "PRAGMA user_version"), "0");
  for (const char* table : {"projects", "files", "segments", "edit_log"})
    EXPECT_EQ(query_one(db, std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + table +
                                "'"),
              "1")
        << table;
  std::string log = read_file(root / "logs" / "desktop.log");
  for (const char* line : {"\tINFO database_ready\n", "\tINFO parity project: app_data_root=present db_path=present",
                           "\tINFO parity startup: profile=", "platform=linux-",
                           "\tINFO parity bundle: asr_shell_managed=false bundled_sidecar_build="})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Only the order is tested here. A missing second line would give npos and pass, so the presence
  // checks above are needed too.
  EXPECT_LT(log.find("INFO database_ready"), log.find("INFO parity startup"));
  EXPECT_NE(r.out.find("\"platformOs\":\"linux\""), std::string::npos);
  EXPECT_NE(r.out.find("\"appDataRoot\":\"" + root.string() + "\""), std::string::npos);
}

// Only the exact value "1" turns the management off and gives false; "true", a "1" with a leading
// space and an unset variable all leave it on.
TEST(Startup, SkipBundledAsrSwitchIsExactlyOne) {
  TempDir home;
  struct Case {
    std::optional<std::string> value;
    const char* expected;
  };
  const Case cases[] = {{"1", "false\n"}, {"true", "true\n"}, {" 1", "true\n"}, {std::nullopt, "true\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    auto r = invoke(home.path(), "asr_app_manages_bundled_sidecar", std::nullopt, {{"KERNO_SKIP_BUNDLED_ASR", c.value}});
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(Startup, InvokeOfACommandThatNeedsNoEngineStartsNone) {
  // The engine is shipped in the build tree and nothing switches it off: only the command decides.
  // The last four sit among the engine's commands but only read a preference, a path or a report.
  for (const char* command : {"app_version", "project_list", "asr_app_manages_bundled_sidecar",
                              "get_local_asr_hub_model_pref", "get_asr_runtime_paths", "quality_get_last_report",
                              "get_last_transcribe_timeline"}) {
    SCOPED_TRACE(command);
    // A new home for each command, so that the log read below holds this run's lines alone.
    TempDir home;
    auto r = invoke(home.path(), command, std::nullopt, {{"KERNO_SKIP_BUNDLED_ASR", std::nullopt}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[kerno-asr-sidecar]"), std::string::npos) << r.err;
    std::string log = read_file(data_root_for(home.path()) / "logs" / "desktop.log");
    // Shows that the log was really written; without this, an empty log would pass the absence
    // check below.
    EXPECT_NE(log.find("\tINFO database_ready\n"), std::string::npos);
    // The start task's lines, whatever their level (a spawn, an adoption, a failure).
    EXPECT_FALSE(std::regex_search(log, std::regex("\t(INFO|WARN|ERROR) bundled_sidecar_"))) << log;
  }
}

// Puts a file that is not SQLite where the database belongs and expects exit code 101, an error on
// stderr only, and the file left byte for byte as it was.
TEST(Startup, NonDatabaseFileStopsStartupUntouched) {
  TempDir home;
  fs::path db = data_root_for(home.path()) / "kerno.sqlite3";
  std::string junk(4096, '\0');
  // The fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& ch : junk) ch = static_cast<char>(rng());
  write_file(db, junk);
  auto r = invoke(home.path(), "app_version");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Failed to setup app: file is not a database\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(db), junk);
  // A WAL file beside the junk would mean that SQLite had begun to write there.
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
}

// In the raw string, \n is a JSON escape, so the decoded message holds a real newline. The log
// must show a space in its place, which keeps one message on one line.
TEST(Startup, UiDesktopLogWritesRedactedSingleLine) {
  TempDir home;
  auto r = invoke(home.path(), "ui_desktop_log",
                  R"({"level":"ERROR","message":"upload failed\nAuthorization: Bearer abc123 key sk-live12345678"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(data_root_for(home.path()) / "logs" / "desktop.log");
  EXPECT_NE(log.find("\tERROR ui upload failed Authorization: Bearer [REDACTED] key [REDACTED]\n"), std::string::npos)
      << log;
  // Searches the whole log, so the token may not turn up in another line either.
  EXPECT_EQ(log.find("abc123"), std::string::npos);
}

TEST(Startup, AppDataRootPathAndLicences) {
  TempDir home;
  auto r = invoke(home.path(), "get_app_data_root_path");
  EXPECT_EQ(r.out, "\"" + data_root_for(home.path()).string() + "\"\n");
  r = invoke(home.path(), "read_third_party_licenses");
  ASSERT_EQ(r.exit_code, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test that does not scan
  // the long text.
  EXPECT_EQ(r.out.rfind("{\"notices\":\"第三方组件声明（Third-Party Notices）", 0), 0u);
  EXPECT_NE(r.out.find("\"licenseTexts\":\"许可正文（License Texts）"), std::string::npos);
}

}  // namespace
}  // namespace kerno::testing
