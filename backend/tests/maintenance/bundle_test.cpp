/*
 * Checks the diagnostic zip by writing it directly, through the export command with a scripted
 * save dialog, and through the program run headless. The tests fill a data root with marked
 * private words, write the zip and read it back: zipinfo gives the order and attributes of the
 * entries, the archive reader their contents. A part that cannot be bundled is explained in a
 * readme entry while the write still succeeds; a destination that cannot be written is returned as
 * an error. HOME and the temporary folder belong to the whole process, so they are redirected
 * before a bundle is written and put back when the test ends.
 */
#include "maintenance/diagnostics/bundle.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/handle.hpp"
#include "maintenance/content_fixture.hpp"
#include "platform/dialogs.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "transcription/timeline.hpp"
#include "utils/zip_archive.hpp"

namespace fs = std::filesystem;
namespace bundle = kerno::maintenance::diagnostics::bundle;
namespace zip = kerno::utils::zip;
using kerno::testing::DbFixture;
using kerno::testing::query_text;
using kerno::testing::read_file;
using kerno::testing::run_process;
using kerno::testing::TempDir;
using kerno::testing::write_file;
using namespace kerno::testing::diagnostic;

namespace {

// Entry names in archive order, one per line of zipinfo -1. Tests of the order use this, because
// the map from entries_of sorts by name.
std::vector<std::string> listing(const fs::path& archive) {
  std::vector<std::string> names;
  const std::string out = run_process({"/usr/bin/zipinfo", "-1", archive.string()}).out;
  for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1)
    names.push_back(out.substr(at, lf - at));
  return names;
}

// Unpacks the archive into a map from name to content. If the archive does not open, the failure
// is recorded and the map is empty, so the caller's later checks fail as well instead of crashing.
std::map<std::string, std::string> entries_of(const fs::path& archive) {
  auto reader = zip::ArchiveReader::open(archive);
  EXPECT_TRUE(reader);
  std::map<std::string, std::string> out;
  if (!reader) return out;
  for (std::size_t i = 0; i < reader->entries().size(); ++i)
    out[reader->entries()[i].name] = *reader->read_to_string(i, 64 << 20);
  return out;
}

// HOME for this test process while it lives.
class HomeOverride {
 public:
  // The null check is needed because a std::string cannot be built from a null pointer.
  explicit HomeOverride(const fs::path& home) : old_(std::getenv("HOME") ? std::getenv("HOME") : "") {
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeOverride() { ::setenv("HOME", old_.c_str(), 1); }

 private:
  // A copy, because the pointer from getenv may no longer be valid after setenv.
  std::string old_;
};

// Keeps the app handle alive across writes; the database state is passed per call, so one Writer
// can write several bundles.
struct Writer {
  kerno::base::AppHandle app{kerno::base::AppConfig{}};
  std::expected<void, std::string> write(const kerno::DbState& state, const fs::path& destination) {
    return bundle::write_diagnostic_bundle_to_path(app, state, destination);
  }
};

}  // namespace

TEST(DiagnosticBundle, EntriesInOrderFixedDatesAndNothingPrivateInside) {
  TempDir temp;
  // Sends temporary files to this test's own folder, where leftover sanitised copies can be
  // counted at the end.
  TempFolderOverride tmp(temp.path());
  DbFixture db;
  // Has to follow the fixture, whose root it needs. With the root's parent as HOME, paths in the
  // data root must show up as ~/data/...
  HomeOverride home(db.root().parent_path());
  fill_private_content(db);
  const fs::path logs = db.root() / "logs";
  fs::create_directories(logs);
  // One line each for a startup message, a warning holding a URL with a login and a signed query
  // plus a path under HOME, and a JSON fragment with transcript text. The checks on desktop.log
  // and parity-log.txt below follow these three lines.
  write_file(logs / "desktop.log",
             "1\tINFO parity startup: profile=release\n"
             "2\tWARN fetch failed url=https://user:pw@cdn.example.org/m.json?sig=s3cr3t for " +
                 (db.root() / "x.wav").string() + "\n3\tINFO saved {\"text\":\"TranscriptZeta said\"}\n");
  // A rotated log and x.json are not log files by extension: they are neither bundled nor named in
  // the readme. A.LOG is bundled, so the extension is compared without regard to case.
  write_file(logs / "desktop.log.1", "old RecordingsEpsilon\n");
  write_file(logs / "A.LOG", "Bearer tokenUpsilon\n");
  write_file(logs / "x.json", "{}");
  write_file(temp.path() / "elsewhere.log", "NotMine\n");
  // The link has a fitting name but leads out of the log folder. It must be named as skipped and
  // its target's text must not appear.
  fs::create_symlink(temp.path() / "elsewhere.log", logs / "y.log");
  kerno::transcription::TranscribeTimelineRecorder timeline("f1", "local");
  timeline.begin_stage("preflight");
  // Puts an absolute path into the error message, which has to come out as ~/data/a.wav.
  timeline.fail_stage("preflight", "audio_missing", "missing " + (db.root() / "a.wav").string());
  // The recorder has to be saved before the bundle is written, since the bundle takes the last
  // timeline from disk.
  ASSERT_TRUE(timeline.persist(db.root()));

  const fs::path out = db.root().parent_path() / "kerno-diagnostic.zip";
  Writer writer;
  auto written = writer.write(db.state(), out);
  ASSERT_TRUE(written) << written.error();

  std::vector<std::string> expected = {"build-info.txt",      "environment.txt",     "local-runtime.txt",
                                       "asr-setup.txt",       "project-summary.txt", "database-readme.txt",
                                       "kerno.sqlite3",       "recent_edit_log.tsv"};
  std::string readme = "Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file cut).\n";
  // The order of a directory listing is unspecified, so the expected order is taken from a listing
  // of the same folder instead of being written down. Nothing may be added to or removed from the
  // folder between the write and this loop.
  for (const auto& item : fs::directory_iterator(logs)) {
    const std::string name = item.path().filename().string();
    if (name == "desktop.log" || name == "A.LOG") {
      expected.push_back("logs/" + name);
      readme += "included tail: " + name + "\n";
    } else if (name == "y.log") {
      readme += "skip symlink: y.log\n";
    }
  }
  for (const char* name : {"logs-readme.txt", "parity-log.txt", "transcribe_timeline.json",
                           "transcribe-timeline-readme.txt", "diagnostic-contents.txt", "redactions.txt"})
    expected.push_back(name);
  // Both logs are in, which makes 8 + 2 + 6 = 16 entries.
  EXPECT_EQ(listing(out), expected);

  const std::string details = run_process({"/usr/bin/zipinfo", out.string()}).out;
  std::size_t entry_lines = 0;
  for (std::size_t at = 0, lf; (lf = details.find('\n', at)) != std::string::npos; at = lf + 1) {
    const std::string line = details.substr(at, lf - at);
    // In the long listing the lines of regular files begin with their mode, "-rw-r--r--"; the
    // header and the totals do not begin with a dash and are passed over.
    if (!line.starts_with("-")) continue;
    ++entry_lines;
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    // defN means deflated at normal level. The first of January 1980 is the earliest date a zip
    // can hold, so the archive does not show when its entries were made.
    EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
  }
  // Without the count the loop would also pass if no line had matched.
  EXPECT_EQ(entry_lines, expected.size());

  auto entries = entries_of(out);
  // Held here: a temporary path's text would be gone before the loop reads it.
  const std::string user_root = db.root().parent_path().string();
  // Searches each unpacked entry for each word. The database is searched as raw bytes, so text
  // left behind in free pages or indexes would be found too, not just text that a query returns.
  for (const auto& [name, content] : entries) {
    for (const auto& word : private_words()) EXPECT_EQ(content.find(word), std::string::npos) << name << ": " << word;
    for (const char* leak : {"tokenUpsilon", "s3cr3t", "user:pw", "NotMine", user_root.c_str()})
      EXPECT_EQ(content.find(leak), std::string::npos) << name << ": " << leak;
  }

  // Indexing the map with a missing name gives an empty string, so an absent entry fails the check
  // that follows.
  const std::string build_info = entries["build-info.txt"];
  EXPECT_TRUE(build_info.starts_with("kerno-desktop 1.0.0\ncopyright: ")) << build_info;
  EXPECT_NE(build_info.find("\nidentifier: studio.halvenmoor.kerno\n"), std::string::npos);
  EXPECT_NE(build_info.find("\napp_data_root: ~/data\ndb_path: ~/data/kerno.sqlite3\n"), std::string::npos) << build_info;
  // The line count catches a field added or lost that the searches above would not notice.
  EXPECT_EQ(std::count(build_info.begin(), build_info.end(), '\n'), 9);
  EXPECT_EQ(std::count(entries["environment.txt"].begin(), entries["environment.txt"].end(), '\n'), 6);
  EXPECT_NE(entries["local-runtime.txt"].find("manifest_source: (missing)\nmanifest_status: missing\n"),
            std::string::npos);
  EXPECT_NE(entries["local-runtime.txt"].find("install_progress_phase: idle\n"), std::string::npos);
  const std::string asr = entries["asr-setup.txt"];
  EXPECT_EQ(std::count(asr.begin(), asr.end(), '\n'), 13) << asr;
  // Nothing has been launched in this test process, so the report shows the idle state and not
  // that of a running server.
  EXPECT_NE(asr.find("\nsupervisor_phase: Idle\nlaunch_generation: 0\nwarmup_completed: false\n"), std::string::npos);
  EXPECT_NE(asr.find("\nbundled_launch_attempted: false\nbundled_launch_success: false\n"
                     "bundled_launch_detail: (none)\nasr_port_status: Free\n"),
            std::string::npos)
      << asr;

  // The size given is that of the live database file, not of the redacted copy in the zip.
  EXPECT_EQ(entries["database-readme.txt"],
            "included kerno.sqlite3 (" + std::to_string(fs::file_size(db.state().db_path)) +
                " bytes, transcript redacted)\n");
  // SQLite opens files by path, so the entry is written out before it can be queried.
  const fs::path copy = temp.path() / "bundled.sqlite3";
  write_file(copy, entries["kerno.sqlite3"]);
  // Counts the rows that escaped redaction, so the wanted answer is 0. The next query also lets
  // empty annotations through, as these stay empty instead of being marked.
  EXPECT_EQ(query_text(copy, "select count(*) from segments where text<>'[REDACTED]'"), "0");
  EXPECT_EQ(query_text(copy, "select count(*) from segments where annotation not in ('', '[REDACTED]')"), "0");
  EXPECT_EQ(query_text(copy, "select narrator || location from projects"), "[REDACTED][REDACTED]");
  // Newest entry first. Id 2 has a detail of blanks only and keeps it as it is, while the detail
  // of id 1 is replaced; ids, times and kinds stay readable.
  EXPECT_EQ(entries["recent_edit_log.tsv"],
            "id\tproject_id\tat_ms\tkind\tdetail\n"
            "2\t" + std::string(kProjectId) + "\t20\tnote\t   \n"
            "1\t" + std::string(kProjectId) + "\t10\tsegments_saved\t[REDACTED]\n");

  EXPECT_EQ(entries["logs-readme.txt"], readme);
  EXPECT_EQ(entries["logs/A.LOG"], "Bearer [REDACTED]\n");
  const std::string desktop_tail = entries["logs/desktop.log"];
  // Login and query are gone, host and path remain, and the home folder has become ~.
  EXPECT_NE(desktop_tail.find("url=https://cdn.example.org/m.json for ~/data/x.wav\n"), std::string::npos)
      << desktop_tail;
  // The JSON inside the line is parsed and written anew, hence the space after the colon that the
  // input did not have.
  EXPECT_NE(desktop_tail.find("saved {\"text\": \"[REDACTED]\"}"), std::string::npos) << desktop_tail;
  // Of the three log lines, the startup line and the warning are picked; the plain INFO line with
  // the transcript fragment is not.
  EXPECT_EQ(entries["parity-log.txt"], "1\tINFO parity startup: profile=release\n"
                                       "2\tWARN fetch failed url=https://cdn.example.org/m.json for ~/data/x.wav\n");

  const std::string timeline_json = entries["transcribe_timeline.json"];
  EXPECT_TRUE(timeline_json.starts_with("{\n  \"schemaVersion\": 1,\n  \"fileId\": \"f1\",")) << timeline_json;
  // The JSON is pretty-printed and ends at its closing brace, without a newline.
  EXPECT_FALSE(timeline_json.ends_with("\n"));
  EXPECT_NE(timeline_json.find("\"errorMessage\": \"missing ~/data/a.wav\""), std::string::npos) << timeline_json;
  EXPECT_EQ(entries["transcribe-timeline-readme.txt"],
            "included transcribe_timeline.json (last transcribe task timeline)\n");
  EXPECT_TRUE(entries["diagnostic-contents.txt"].starts_with("Files in this zip:\n- build-info.txt"));
  EXPECT_EQ(std::count(entries["diagnostic-contents.txt"].begin(), entries["diagnostic-contents.txt"].end(), '\n'), 16);
  EXPECT_EQ(std::count(entries["redactions.txt"].begin(), entries["redactions.txt"].end(), '\n'), 6);

  // The sanitised copy and the partial archive are gone.
  EXPECT_EQ(sanitized_copies_in(temp.path()), 0u);
  EXPECT_FALSE(fs::exists(db.root().parent_path() / "kerno-diagnostic.zip.part"));
}

// Each case changes a fresh database, then looks at which entries stand in for the missing copy.
// The write itself has to succeed every time.
TEST(DiagnosticBundle, DatabaseAndLogFolderVariantsShowInTheReadmes) {
  struct Case {
    const char* name;
    std::function<void(DbFixture&)> prepare;
    // A prefix is enough because the size in the first case's message is not known beforehand.
    std::string database_readme;  // a prefix
    bool has_copy;
    std::string edit_log_entry;  // "recent_edit_log.tsv" or the readme's text
  };
  const std::string tsv_header = "id\tproject_id\tat_ms\tkind\tdetail\n";
  const Case cases[] = {
      {"a database over 5 MiB is left out; edit-log cells still redacted",
       [](DbFixture& db) {
         db.add_project("p1", "A");
         db.sql("INSERT INTO edit_log (id, project_id, at_ms, kind, detail) VALUES (1, 'p1', 5, 'k', '{\"text\":\"said\"}')");
         // One snapshot of 5,300,000 characters lifts the database above 5 MiB, which is 5,242,880
         // bytes.
         db.sql("INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (1, 'f1', ?1, 0)",
                std::string(5'300'000, 'z'));
         // In WAL mode new pages may still sit in the -wal file. The checkpoint moves them into
         // the main file, so that its own size passes the limit.
         db.sql("PRAGMA wal_checkpoint(TRUNCATE)");
       },
       "skipped kerno.sqlite3 (size ", false, "1\tp1\t5\tk\t{\"text\": \"[REDACTED]\"}\n"},
      {"a failed sanitising is named; the edit log comes from the live database",
       [](DbFixture& db) {
         db.add_project("p1", "A");
         // The two ids share their first eight characters. The names one and two differ, yet
         // sanitising then stops at the unique constraint on files.name.
         db.add_file("aaaaaaaa-1", "p1", "one", "text", std::nullopt);
         db.add_file("aaaaaaaa-2", "p1", "two", "text", std::nullopt);
         db.sql("INSERT INTO edit_log (id, project_id, at_ms, kind, detail) VALUES (1, 'p1', 5, 'k', 'plain')");
       },
       "skipped kerno.sqlite3 (sanitize failed: UNIQUE constraint failed: files.name)\n", false, "1\tp1\t5\tk\tplain\n"},
      {"a missing database file",
       [](DbFixture& db) {
         // The fixture may still have the file open, but on Unix its name can be removed all the
         // same. The later open is read-only, so it cannot create an empty database in its place
         // and reports the error instead.
         fs::remove(db.state().db_path);
         fs::remove(db.state().db_path.string() + "-wal");
       },
       "db file not found or unreadable\n", false, "could not open db read-only for edit_log: unable to open database file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All of these are built anew for each case, so no file or row carries over to the next.
    TempDir temp;
    TempFolderOverride tmp(temp.path());
    DbFixture db;
    c.prepare(db);
    // Has no extension, so the partial file is called report.zip.part and the finished bundle
    // plain report.
    const fs::path out = db.root() / "report";
    Writer writer;
    auto written = writer.write(db.state(), out);
    ASSERT_TRUE(written) << written.error();
    auto entries = entries_of(out);
    EXPECT_TRUE(entries["database-readme.txt"].starts_with(c.database_readme)) << entries["database-readme.txt"];
    EXPECT_EQ(entries.contains("kerno.sqlite3"), c.has_copy);
    // The edit log comes either as the table or as a readme with the reason, and the table must
    // not have the readme beside it.
    if (entries.contains("recent_edit_log.tsv")) {
      EXPECT_EQ(entries["recent_edit_log.tsv"], tsv_header + c.edit_log_entry);
      EXPECT_FALSE(entries.contains("recent_edit_log-readme.txt"));
    } else {
      EXPECT_EQ(entries["recent_edit_log-readme.txt"], c.edit_log_entry);
    }
    // No log folder and no last run in these data roots.
    EXPECT_EQ(entries["logs-readme.txt"],
              "Tails are UTF-8 text, up to 256KiB each (first line may be trimmed if mid-file cut).\n"
              "logs/ directory does not exist yet.\n");
    EXPECT_EQ(entries["parity-log.txt"], "desktop.log not found or unreadable\n");
    EXPECT_FALSE(entries.contains("transcribe_timeline.json"));
    EXPECT_EQ(entries["transcribe-timeline-readme.txt"],
              "skipped transcribe_timeline.json (no last transcribe timeline on disk)\n");
    EXPECT_EQ(sanitized_copies_in(temp.path()), 0u);
    EXPECT_FALSE(fs::exists(db.root() / "report.zip.part"));
  }
}

TEST(DiagnosticBundle, DestinationIsReplacedWholeOrLeftAlone) {
  // The last extension is swapped for .zip.part, or .zip.part is added where there is none;
  // a.tar.gz thus keeps its .tar. The partial file lies in the destination's own folder.
  EXPECT_EQ(bundle::partial_path_for("/d/kerno-diagnostic.zip"), fs::path("/d/kerno-diagnostic.zip.part"));
  EXPECT_EQ(bundle::partial_path_for("/d/report"), fs::path("/d/report.zip.part"));
  EXPECT_EQ(bundle::partial_path_for("/d/a.tar.gz"), fs::path("/d/a.tar.zip.part"));

  DbFixture db;
  Writer writer;
  const fs::path out = db.root() / "same.zip";
  // The old content is not a zip, so a listing that reads well proves that the file was replaced
  // and not added to.
  write_file(out, "an older file");
  ASSERT_TRUE(writer.write(db.state(), out));
  const auto first = listing(out);
  ASSERT_TRUE(writer.write(db.state(), out));
  EXPECT_EQ(listing(out), first);
  EXPECT_FALSE(fs::exists(db.root() / "same.zip.part"));

  // A folder at the destination lets the archive be built and makes the final move fail, since a
  // file cannot be renamed over a folder. The folder must keep its contents and the partial file
  // must be removed.
  const fs::path folder = db.root() / "folder.zip";
  fs::create_directories(folder / "inside");
  auto into_folder = writer.write(db.state(), folder);
  ASSERT_FALSE(into_folder);
  EXPECT_EQ(into_folder.error(), std::string("无法将诊断包移动到目标路径: ") + std::strerror(EISDIR));
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(db.root() / "folder.zip.part"));

  // Here the failure comes earlier, when the partial file is created, and so the message begins
  // differently.
  auto no_folder = writer.write(db.state(), db.root() / "missing" / "d.zip");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), std::string("创建 zip 失败: ") + std::strerror(ENOENT));
}

TEST(DiagnosticBundle, CommandAsksWhereAndCancelWritesNothing) {
  namespace dialogs = kerno::platform::dialogs;
  DbFixture db;
  Writer writer;
  std::vector<dialogs::SaveDialogOptions> asked;
  // What the dialog will return: empty stands for a cancelled dialog. The provider reads it by
  // reference, so assigning it changes the next answer.
  std::optional<fs::path> answer;
  dialogs::set_provider({.open = {}, .save = [&](const dialogs::SaveDialogOptions& o) {
                           asked.push_back(o);
                           return answer;
                         }});
  kerno::DbState state = db.state();
  auto cancelled = bundle::export_diagnostic_bundle(writer.app, state);
  ASSERT_TRUE(cancelled);
  // A cancelled dialog is a success without a path, not an error.
  EXPECT_EQ(*cancelled, std::nullopt);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, std::nullopt);
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "ZIP");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"zip"});
  EXPECT_EQ(asked[0].default_name, "kerno-diagnostic.zip");
  // Only the database and its side files, whose names begin the same way, may lie in the data
  // root: no zip and no partial file.
  for (const auto& item : fs::directory_iterator(db.root()))
    EXPECT_TRUE(item.path().filename().string().starts_with("kerno.sqlite3")) << item.path();

  // A name outside ASCII has to survive both in the returned path and on disk.
  answer = db.root() / "诊断.zip";
  auto saved = bundle::export_diagnostic_bundle(writer.app, state);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, answer->string());
  EXPECT_EQ(listing(*answer).front(), "build-info.txt");

  answer = db.root() / "nowhere" / "d.zip";
  auto failed = bundle::export_diagnostic_bundle(writer.app, state);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("创建 zip 失败: ")) << failed.error();
  // The provider refers to this test's local variables, so it must not outlive them.
  dialogs::set_provider({});
}

TEST(DiagnosticBundle, InvokedHeadlessWithTheTestDialogAnswer) {
  TempDir home;
  const fs::path answer_file = home.path() / "answers.json";
  const fs::path target = home.path() / "out.zip";
  // The answer file is only named here and does not exist during the first run. That counts as a
  // cancelled dialog: exit code 0 and null as output.
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}, {"KERNO_TEST_DIALOG_ANSWERS", answer_file.string()}};
  auto cancelled = kerno::testing::invoke(home.path(), "export_diagnostic_bundle", std::nullopt, env);
  EXPECT_EQ(cancelled.exit_code, 0) << cancelled.out << cancelled.err;
  EXPECT_EQ(cancelled.out, "null\n");

  write_file(answer_file, kerno::Json{{"save", target.string()}}.dump());
  auto saved = kerno::testing::invoke(home.path(), "export_diagnostic_bundle", std::nullopt, env);
  EXPECT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  // The command prints its result as JSON, so the path is expected in quotes and with a newline
  // after it.
  EXPECT_EQ(saved.out, nlohmann::json(target.string()).dump() + "\n");
  EXPECT_EQ(listing(target).back(), "redactions.txt");
}
