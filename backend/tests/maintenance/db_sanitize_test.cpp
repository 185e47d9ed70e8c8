/*
 * Tests the redaction of user-written text, first as string functions and then on a whole copied
 * database. The string tests feed JSON, log lines and edit-log cells through the redactors and
 * compare exact output. The copy tests point TMPDIR at their own folder, fill a live database with
 * marker words, make the copy, then search its raw bytes and query its tables. The same folder is
 * counted afterwards, so a journal or half-made copy left behind shows up as a failure.
 */
#include "maintenance/diagnostics/db_sanitize.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "maintenance/content_fixture.hpp"
#include "storage/schema.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace sanitize = kerno::maintenance::diagnostics::db_sanitize;
using kerno::testing::DbFixture;
using kerno::testing::exec_on;
using kerno::testing::query_text;
using kerno::testing::read_file;
using kerno::testing::TempDir;
using namespace kerno::testing::diagnostic;

// The match is textual and does not need valid JSON. A key counts when it stands in quotes, a
// colon follows and the value is a closed string. Blanks before the colon are kept, while those
// after it shrink to one: "text" :   "hi" becomes "text" : "[REDACTED]".
TEST(JsonStringRedaction, ReplacesOnlyTheKeysStringValues) {
  struct Case {
    const char* name;
    const char* text;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"plain value", R"({"text":"hello","uid":"u1"})", "text", R"({"text": "[REDACTED]","uid":"u1"})"},
      {"blanks after the colon", R"({"text" :   "hi"})", "text", R"({"text" : "[REDACTED]"})"},
      {"escaped quote inside", R"({"text":"a \"b\" c","x":1})", "text", R"({"text": "[REDACTED]","x":1})"},
      {"escaped backslash closes", R"({"text":"a\\","x":"y"})", "text", R"({"text": "[REDACTED]","x":"y"})"},
      {"null stays", R"({"text":null,"detail":"d"})", "text", R"({"text":null,"detail":"d"})"},
      {"number stays", R"({"text":12})", "text", R"({"text":12})"},
      {"longer key stays", R"({"text_stage":"first_proof"})", "text", R"({"text_stage":"first_proof"})"},
      {"every occurrence", R"([{"text":"a"},{"text":"b"}])", "text",
       R"([{"text": "[REDACTED]"},{"text": "[REDACTED]"}])"},
      {"unclosed string stays", R"({"text":"abc)", "text", R"({"text":"abc)"},
      {"no colon at all", R"("text" and more)", "text", R"("text" and more)"},
      {"not JSON, key in a log line", R"(save failed "detail": "oops" at 3)", "detail",
       R"(save failed "detail": "[REDACTED]" at 3)"},
      {"case-sensitive key", R"({"Text":"keep"})", "text", R"({"Text":"keep"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize::redact_json_string_field(c.text, c.key), c.expected);
  }
}

// A cell is searched for JSON keys only when its first non-blank character opens JSON. That is why
// the plain cell keeps "text":"kept" while the indented object loses both values but not its
// number. Bearer tokens are replaced in plain cells too. A log tail has no such condition: its
// JSON may stand in the middle of a line.
TEST(EditLogCellRedaction, BlankPlainAndJsonCells) {
  EXPECT_EQ(sanitize::redact_edit_log_detail_cell("   "), "   ");
  EXPECT_EQ(sanitize::redact_edit_log_detail_cell("renamed by Bearer abc.def"), "renamed by Bearer [REDACTED]");
  EXPECT_EQ(sanitize::redact_edit_log_detail_cell(R"(plain "text":"kept")"), R"(plain "text":"kept")");
  EXPECT_EQ(sanitize::redact_edit_log_detail_cell(R"(  {"text":"gone","detail":"gone","n":1})"),
            R"(  {"text": "[REDACTED]","detail": "[REDACTED]","n":1})");
  EXPECT_EQ(sanitize::redact_diagnostic_log_tail("INFO x {\"api_key\":\"k1\",\"text\":\"t\"}\n"),
            "INFO x {\"api_key\": \"[REDACTED]\",\"text\": \"[REDACTED]\"}\n");
}

TEST(SanitisedCopy, NoUserTextSurvivesAnywhereInTheFile) {
  TempDir temp;
  // Must come before the copy is made, as the copy goes to the temporary folder. It is declared
  // after temp, so TMPDIR is restored before that folder is removed.
  TempFolderOverride tmp(temp.path());
  DbFixture db;
  fill_private_content(db);
  // Held open: the pool's WAL keeps this row out of the main file, and the copy still has it.
  auto held = db.conn();
  ASSERT_TRUE(held->execute("INSERT INTO segments (file_id, idx, text, uid) VALUES (?1, 2, 'TranscriptZeta late', 'u3')",
                            kFileId));

  auto copy = sanitize::copy_sanitized_diagnostic_db(db.state().db_path);
  ASSERT_TRUE(copy) << copy.error();
  // The parent folder shows that TMPDIR was honoured; the file count further down would mean
  // nothing if the copy had gone elsewhere.
  EXPECT_EQ(copy->parent_path(), temp.path());
  EXPECT_TRUE(copy->filename().string().starts_with("kerno-diagnostic-sanitized-"));
  EXPECT_EQ(copy->extension(), ".sqlite3");
  struct stat st {};
  ASSERT_EQ(::stat(copy->c_str(), &st), 0);
  // The mask drops the file-type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // SQLite names its journal and WAL files after the database file, so they share its prefix and
  // would raise this count above 1.
  EXPECT_EQ(sanitized_copies_in(temp.path()), 1u) << "no journal or WAL file is left beside the copy";

  // Queries would show only live rows. The raw bytes also include free pages and index content,
  // where replaced text can linger after an UPDATE.
  const std::string bytes = read_file(*copy);
  for (const auto& word : private_words()) EXPECT_EQ(bytes.find(word), std::string::npos) << word;
  // The search is case-sensitive, so the lower-case term-2 that the copy writes for the second
  // term does not match here.
  EXPECT_EQ(bytes.find("TERM-2"), std::string::npos);

  const fs::path c = *copy;
  // Two rows come from the fixture and the third from the held connection, so a count of 3 proves
  // that the copy read the WAL as well.
  EXPECT_EQ(query_text(c, "SELECT count(*) FROM segments"), "3");
  // Segment text is replaced even when empty: the row with idx 1 had '' and now holds the marker.
  // The detail and annotation columns differ, as blank values there stay as they were.
  EXPECT_EQ(query_text(c, "SELECT count(*) FROM segments WHERE text <> '[REDACTED]'"), "0");
  EXPECT_EQ(query_text(c, "SELECT group_concat(quote(detail) || '/' || quote(annotation), ',') FROM "
                          "(SELECT * FROM segments ORDER BY idx)"),
            "'[REDACTED]'/'[REDACTED]','  '/'',''/''");
  // The new name is built from the first eight characters of the id, 3f2a9c1e. Blank and NULL
  // fields are kept, and quote() is needed to tell them apart, since joining a bare NULL with ||
  // would make the whole result NULL.
  EXPECT_EQ(query_text(c, "SELECT name || '|' || narrator || '|' || location || '|' || quote(subject) || '|' || "
                          "quote(transcriber) FROM projects"),
            "project-3f2a9c1e|[REDACTED]|[REDACTED]|'  '|NULL");
  EXPECT_EQ(query_text(c, "SELECT name || '|' || audio_path || '|' || import_source_path FROM files"),
            "file-0b7d44aa|[REDACTED]|[REDACTED]");
  EXPECT_EQ(query_text(c, "SELECT medium_path FROM media_durations"), "[REDACTED]");
  EXPECT_EQ(query_text(c, "SELECT group_concat(quote(detail), ',') FROM (SELECT * FROM edit_log ORDER BY id)"),
            "'[REDACTED]','   '");
  // Inside the snapshot only string values of the private keys change. The uid, text_stage and the
  // null text stay, and the escaped quotes in the first text do not end the replacement early.
  EXPECT_EQ(query_text(c, "SELECT segments_json FROM edit_log_snapshots"),
            R"([{"uid":"u1","text": "[REDACTED]","detail": "[REDACTED]","annotation": "[REDACTED]",)"
            R"("text_stage":"first_proof"},{"uid":"u2","text":null}])");
  // Row 1 started out with before-2 and after-2, the values row 2 has to end with. Each pair is
  // numbered by its own id and keeps its hit count.
  EXPECT_EQ(query_text(c, "SELECT group_concat(before_text || '>' || after_text || ':' || hit_count, ',') FROM "
                          "(SELECT * FROM correction_memory ORDER BY id)"),
            "before-1>after-1:1,before-2>after-2:3");
  // Row 1 held TERM-2, which differs from the new name of row 2 only in case. Both rows must still
  // come out numbered by id.
  EXPECT_EQ(query_text(c, "SELECT group_concat(term || '/' || note || '/' || aliases || '/' || domain, ',') FROM "
                          "(SELECT * FROM glossary_terms ORDER BY id)"),
            "term-1///,term-2///");
  // The content index is back, built from the redacted texts.
  EXPECT_EQ(query_text(c, "SELECT count(*) FROM segments_fts WHERE segments_fts MATCH '\"REDACTED\"'"), "3");
  // With this journal mode the copy is complete as a single file and can be packed without
  // companions.
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "delete");

  // The live database is untouched.
  EXPECT_EQ(query_text(db.state().db_path, "SELECT name FROM projects"), "SecretProjectAlpha");
  // Checked through the original path, so a redaction run on the wrong connection would fail here.
  EXPECT_EQ(query_text(db.state().db_path, "SELECT text FROM segments WHERE idx = 0"), "TranscriptZeta said");
  fs::remove(*copy);
}

TEST(SanitisedCopy, OldSchemaWithoutOptionalTablesAndFailuresLeaveNothing) {
  TempDir temp;
  TempFolderOverride tmp(temp.path());
  TempDir live;
  const fs::path old_db = live.path() / "old.sqlite3";
  // The base schema alone has none of the later tables or columns, so the sanitiser has to skip
  // what is absent instead of failing.
  exec_on(old_db, kerno::storage::schema::kBaseSchema);
  exec_on(old_db, "INSERT INTO projects VALUES ('p1', 'OldProject', 1, 1);"
                  "INSERT INTO files VALUES ('f1', 'p1', 'OldFile', 'text', NULL, 1, 1);"
                  "INSERT INTO segments (file_id, idx, text) VALUES ('f1', 0, 'OldText');");
  auto copy = sanitize::copy_sanitized_diagnostic_db(old_db);
  ASSERT_TRUE(copy) << copy.error();
  // An id shorter than eight characters is used whole, giving project-p1 and file-f1.
  EXPECT_EQ(query_text(*copy, "SELECT (SELECT name FROM projects) || '|' || (SELECT name FROM files) || '|' || "
                              "(SELECT text FROM segments)"),
            "project-p1|file-f1|[REDACTED]");
  // The caller owns the finished copy. Left in place, it would break the zero count in the failure
  // cases below.
  fs::remove(*copy);

  struct Case {
    const char* name;
    // A function, not a path, so that each input is prepared only when its own case runs.
    std::function<fs::path()> make;
    const char* error_part;
  };
  DbFixture db;
  db.add_project("p1", "P");
  // Both ids shorten to aaaaaaaa, so both files would be renamed file-aaaaaaaa and the second
  // rename breaks the unique constraint. This failure comes late, when a copy already exists and
  // has to be removed.
  db.add_file("aaaaaaaa-1", "p1", "one", "text", std::nullopt);
  db.add_file("aaaaaaaa-2", "p1", "two", "text", std::nullopt);
  const Case cases[] = {
      {"two file ids share their first eight characters", [&] { return db.state().db_path; },
       "UNIQUE constraint failed: files.name"},
      {"not a database", [&] {
         kerno::testing::write_file(live.path() / "plain.txt", std::string(4096, 'x'));
         return live.path() / "plain.txt";
       }, "copy db for sanitize: file is not a database"},
      {"missing file", [&] { return live.path() / "missing.sqlite3"; }, "copy db for sanitize: unable to open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = sanitize::copy_sanitized_diagnostic_db(c.make());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(c.error_part), std::string::npos) << failed.error();
    EXPECT_EQ(sanitized_copies_in(temp.path()), 0u);
  }
}
