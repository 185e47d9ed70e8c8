// Segment saves: media sanitising, stored columns, index reuse, failed saves, edit-log
// rows with snapshots, listing, restore and correction learning.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editing/segment_cmd.hpp"
#include "storage/bootstrap.hpp"
#include "storage/queries.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::editing::segment_cmd {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;
using storage::types::SegmentDto;

// Drives the segment save and restore functions against a database and judges them by what SQL
// reads back. Lists built here go through the fixture's save helper into file_save_segments_inner,
// which stores the rows, stamps file and project, and adds an edit_log row with a snapshot. A
// restore takes the id of such a row, reads its snapshot and saves it as a new list. Ids therefore
// have to be fetched right after the save that made them. Expected states are written as compact
// strings, so one comparison covers order, times and text together.
SegmentDto seg(std::optional<std::string> uid, std::int32_t idx, double start, double end, std::string text,
               std::optional<std::string> kind = std::nullopt) {
  SegmentDto s;
  s.uid = std::move(uid);
  s.idx = idx;
  s.start_sec = start;
  s.end_sec = end;
  s.text = std::move(text);
  s.kind = std::move(kind);
  return s;
}

::testing::AssertionResult succeeded(const std::expected<void, std::string>& r) {
  if (r) return ::testing::AssertionSuccess();
  // The error text goes into the failure message, so a refused save shows its reason in the test
  // output.
  return ::testing::AssertionFailure() << r.error();
}

// Project p: "f" with 10 s of audio under the media base, "g" a text file.
// Project q: "h" a text file.
class SegmentSave : public ::testing::Test {
 protected:
  // Saves to "f" are fitted to its 10 s of audio. "g" and "h" have no audio path, so their lists
  // keep the times they were sent with, which is why tests not about media use "g".
  void SetUp() override {
    db.add_project("p", "P");
    db.add_project("q", "Q");
    // The wav must lie at the same relative path that add_file stores for "f", otherwise the
    // medium counts as missing and nothing is sanitised.
    testing::write_silent_wav(db.root() / "projects/p/f.wav", 10);
    db.add_file("f", "p", "f.wav", "paired", "projects/p/f.wav");
    db.add_file("g", "p", "g.txt", "text", std::nullopt);
    db.add_file("h", "q", "h.txt", "text", std::nullopt);
  }

  std::string text(const std::string& sql) { return testing::query_text(db.state().db_path, sql); }
  // Only for queries that yield a number: std::stoll throws when the text does not start with one.
  std::int64_t count(const std::string& sql) { return std::stoll(text(sql)); }

  // "uid:idx:start-end:text" per stored row, in idx order.
  std::string rows(const std::string& file_id) {
    // The inner ORDER BY fixes the order in which group_concat joins the rows. SQLite prints a
    // REAL with a decimal point, so a start of 2 reads "2.0". A file without rows gives an empty
    // string.
    return text(
        "SELECT group_concat(r, ' ') FROM (SELECT uid || ':' || idx || ':' || start_sec || '-' || end_sec || "
        "':' || text AS r FROM segments WHERE file_id = '" +
        file_id + "' ORDER BY idx)");
  }

  // Everything a failed save must leave alone.
  std::string footprint() {
    // The update times are included so that a failed save which merely touched a file or project
    // is noticed too. Count and highest id together show log rows that were added or removed.
    return rows("f") + "|" + rows("g") + "|" + text("SELECT count(*) || '/' || max(id) FROM edit_log") + "|" +
           text("SELECT count(*) || '/' || group_concat(edit_log_id) FROM edit_log_snapshots") + "|" +
           text("SELECT group_concat(updated_at_ms) FROM files") + "|" +
           text("SELECT group_concat(updated_at_ms) FROM projects");
  }

  // The log argument is either learning options, which make an ordinary "save_segments" row, or a
  // PreparedEditLogEntry that brings its own kind and detail.
  std::expected<void, std::string> save(const std::string& file_id, std::vector<SegmentDto> list,
                                        SegmentSaveEditLog log = SaveSegmentsLearnOpts{}) {
    return file_save_segments_inner(db.state(), file_id, std::move(list), log);
  }

  // Names the row of the latest save only until something else writes to edit_log, so callers
  // store the value before they go on.
  std::int64_t newest_edit_log_id() { return count("SELECT max(id) FROM edit_log"); }

  std::string log_text() { return testing::read_file(db.root() / "logs/desktop.log"); }

  // GoogleTest builds a new fixture object for each test, so rows, ids and log text never carry
  // over from one test to the next.
  DbFixture db;
};

// The same list is sent for several audio paths. Where the medium is found the list is fitted to
// its 10 s, and where it is not the list is stored as sent, without an error.
TEST_F(SegmentSave, SanitisesAgainstTheFilesMedia) {
  const std::vector<SegmentDto> sent = {
      seg("rev", 0, 3, 2, "reversed"),    seg("short", 1, 4, 4.01, "short"), seg("long", 2, 9.5, 12, "past end"),
      seg("round", 3, 1.23456, 1.5, "r"), seg("whole", 4, 0, 10, "whole"),   seg("lap", 5, 2.5, 3.5, "overlaps rev"),
  };
  // Traced for 10 s: 3-2 is turned round to 2-3, 4-4.01 grows to the minimum length of 0.05, 12 is
  // cut to 10, and 1.23456 is rounded to 1.235. "whole" covers the entire track and is removed, so
  // "lap" moves from index 5 to 4. "lap" still overlaps "rev", because an ordinary save does not
  // trim overlaps.
  const std::string sanitised =
      "rev:0:2.0-3.0:reversed short:1:4.0-4.05:short long:2:9.5-10.0:past end "
      "round:3:1.235-1.5:r lap:4:2.5-3.5:overlaps rev";
  // Without a known duration even the reversed and the overlong segment stay, and the indexes are
  // not renumbered.
  const std::string as_sent =
      "rev:0:3.0-2.0:reversed short:1:4.0-4.01:short long:2:9.5-12.0:past end "
      "round:3:1.23456-1.5:r whole:4:0.0-10.0:whole lap:5:2.5-3.5:overlaps rev";
  // x.wav exists under this directory and not under the data root, so a sanitised result proves
  // that the custom base was used.
  testing::TempDir custom_base;
  testing::write_silent_wav(custom_base.path() / "projects/p/x.wav", 10);
  struct Case {
    const char* name;
    // A function rather than a plain value, so that a case can prepare files just before its own
    // save.
    std::function<std::optional<std::string>()> audio_path;
    const std::string& expected;
  };
  // The custom base case has to stay last: the preference file it writes remains in place, and
  // later relative paths would be looked up under the other directory.
  const Case cases[] = {
      {"relative to the media base", [] { return "projects/p/f.wav"; }, sanitised},
      {"absolute under the data root", [&] { return (db.root() / "projects/p/f.wav").string(); }, sanitised},
      {"missing medium", [] { return "projects/p/none.wav"; }, as_sent},
      {"no audio path", [] { return std::nullopt; }, as_sent},
      {"relative to a custom media base",
       [&] {
         testing::write_file(db.root() / "prefs/media_base_dir.txt", custom_base.path().string() + "\n");
         return "projects/p/x.wav";
       },
       sanitised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.sql("UPDATE files SET audio_path = ?1 WHERE id = 'f'", c.audio_path());
    auto r = save("f", sent);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(rows("f"), c.expected);
  }
  // The removal is also reported in the log, with the number of segments dropped and the file they
  // belonged to.
  EXPECT_NE(log_text().find("\tINFO save_segments filtered dominant spans removed=1 file_id=f\n"), std::string::npos);
}

// One segment with blank or padded fields and one without a uid show which columns are trimmed,
// which get a default and which are stored untouched.
TEST_F(SegmentSave, StoresEachColumnAsTheSaveDefinesIt) {
  SegmentDto given = seg(" u1 ", 0, 0, 1, "  spaced text  ", "  ");
  given.text_stage = "";
  given.finalize_via = " ";
  given.annotation = "  note ";
  given.low_confidence = true;
  given.frozen = true;
  SegmentDto bare = seg(std::nullopt, 1, 1, 2, "bare", "speech");
  bare.text_stage = "first_proof";
  bare.finalize_via = "mark_only";
  bare.confidence = 0.5;
  bare.detail = "d";
  ASSERT_TRUE(succeeded(save("g", {given, bare})));

  // Joining with || gives NULL as soon as one part is NULL, so the nullable columns go through
  // quote(), which also tells NULL from an empty string. A blank kind or finalize_via becomes
  // NULL, an empty stage becomes "auto_transcribe" and the annotation is trimmed, while the text
  // keeps its spaces.
  EXPECT_EQ(text("SELECT group_concat(r, ' / ') FROM (SELECT quote(kind) || '|' || text_stage || '|' || "
                 "quote(finalize_via) || '|' || annotation || '|' || text || '|' || quote(confidence) || '|' || "
                 "detail || '|' || low_confidence || frozen AS r FROM segments WHERE file_id = 'g' ORDER BY idx)"),
            "NULL|auto_transcribe|NULL|note|  spaced text  |NULL||11 / "
            "'speech'|first_proof|'mark_only'||bare|0.5|d|00");
  // The uid is trimmed before it is stored, so " u1 " and "u1" name the same segment.
  EXPECT_EQ(text("SELECT uid FROM segments WHERE file_id = 'g' AND idx = 0"), "u1");
  EXPECT_TRUE(kerno::utils::uuid::is_canonical(text("SELECT uid FROM segments WHERE file_id = 'g' AND idx = 1")));

  // The generated uid lives in the database only.
  Json snapshot = Json::parse(text("SELECT segments_json FROM edit_log_snapshots"));
  // The snapshot keeps the uid as it was sent, with its blanks, although the stored column holds
  // the trimmed form.
  EXPECT_EQ(snapshot[0]["uid"], " u1 ");
  EXPECT_TRUE(snapshot[1]["uid"].is_null());
  Json detail = Json::parse(text("SELECT detail FROM edit_log"));
  EXPECT_EQ(detail["text_changes"].size(), 1u);
}

// The table allows one row per file and idx, so a swap fails if rows are simply written in turn:
// "b" would take index 0 while "a" still holds it. The save must free the old places first.
TEST_F(SegmentSave, NewListMayReuseAnyIndexAndUid) {
  struct Step {
    const char* name;
    std::vector<SegmentDto> list;
    const char* rows;
  };
  // The steps run in order on one file, and each list replaces what the step before it stored.
  // When a uid is sent twice the first copy is lost along with its index, so only "a" at index 1
  // remains. Negative indexes are ordinary values that have to survive both a plain save and a
  // swap.
  const Step steps[] = {
      {"first save",
       {seg("a", 0, 0, 1, "A"), seg("b", 1, 1, 2, "B"), seg("c", 2, 2, 3, "C")},
       "a:0:0.0-1.0:A b:1:1.0-2.0:B c:2:2.0-3.0:C"},
      {"swap and drop", {seg("b", 0, 1, 2, "B"), seg("a", 1, 0, 1, "A")}, "b:0:1.0-2.0:B a:1:0.0-1.0:A"},
      {"same uid twice: the later wins", {seg("a", 0, 0, 1, "x"), seg("a", 1, 0, 1, "y")}, "a:1:0.0-1.0:y"},
      {"negative indexes", {seg("a", -2, 0, 1, "A"), seg("n", -1, 0, 1, "N")}, "a:-2:0.0-1.0:A n:-1:0.0-1.0:N"},
      {"stored negative indexes kept",
       {seg("a", -2, 0, 1, "A2"), seg("n", -1, 0, 1, "N2")},
       "a:-2:0.0-1.0:A2 n:-1:0.0-1.0:N2"},
      {"negative indexes swapped", {seg("n", -2, 0, 1, "N"), seg("a", -1, 0, 1, "A")}, "n:-2:0.0-1.0:N a:-1:0.0-1.0:A"},
      {"empty list", {}, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto r = save("g", s.list);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(rows("g"), s.rows);
  }
  // Seven steps give seven rows: saving an empty list is logged like the others.
  EXPECT_EQ(count("SELECT count(*) FROM edit_log WHERE kind = 'save_segments'"), 7);
  // Compared as text, so the key order counts as well. An empty save carries no further keys, and
  // at_ms in the detail has to equal the column of the same row.
  EXPECT_EQ(text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"),
            R"({"op":"save_segments","file_id":"g","count":0,"at_ms":)" +
                text("SELECT at_ms FROM edit_log ORDER BY id DESC LIMIT 1") + "}");
  // The empty list still gets a snapshot, so a cleared file is a state that can be restored.
  EXPECT_EQ(text("SELECT segments_json || '/' || segment_count || '/' || schema_version FROM edit_log_snapshots "
                 "ORDER BY edit_log_id DESC LIMIT 1"),
            "[]/0/1");
}

// A save reads the clock once and uses that value for the log row, its detail, the file and the
// project. Separate readings could differ by a millisecond and make the equalities fail now and
// then.
TEST_F(SegmentSave, SaveTouchesFileAndProjectWithOneTime) {
  std::int64_t before = storage::queries::now_ms();
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "A")})));
  std::int64_t at = count("SELECT at_ms FROM edit_log");
  EXPECT_GE(at, before);
  EXPECT_EQ(count("SELECT updated_at_ms FROM files WHERE id = 'g'"), at);
  EXPECT_EQ(count("SELECT updated_at_ms FROM projects WHERE id = 'p'"), at);
  // Project q owns neither the file nor the save, so it keeps the 1 it was created with.
  EXPECT_EQ(count("SELECT updated_at_ms FROM projects WHERE id = 'q'"), 1);
  EXPECT_EQ(count("SELECT json_extract(detail, '$.at_ms') FROM edit_log"), at);
}

// The save works as one unit: whichever step fails, neither rows, log, snapshots nor update times
// may change. Both files of p get rows first, so a lost or overwritten row would show.
TEST_F(SegmentSave, FailedSaveLeavesEverythingAsItWas) {
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "A"), seg("b", 1, 1, 2, "B")})));
  ASSERT_TRUE(succeeded(save("f", {seg("x", 0, 0, 1, "X")})));
  const std::string untouched = footprint();
  struct Case {
    const char* name;
    std::string file_id;
    std::vector<SegmentDto> list;
    std::string error;  // the start of the error text
  };
  // In the first case "a" carries the new text "A2", which would show up if the part before the
  // clash had stayed. The blank after \xff ends the hex escape; a "b" directly behind it would be
  // read as one more digit. The byte is not valid UTF-8, so the JSON library refuses to write the
  // text.
  const Case cases[] = {
      {"two segments with one idx",
       "g",
       {seg("a", 0, 0, 1, "A2"), seg("c", 0, 1, 2, "C")},
       "UNIQUE constraint failed: segments.file_id, segments.idx"},
      {"unknown file", "nope", {seg("a", 0, 0, 1, "A")}, "Query returned no rows"},
      {"text not writable as JSON", "g", {seg("a", 0, 0, 1, "bad \xff byte")}, "[json.exception.type_error.316]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = save(c.file_id, c.list);
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, because the JSON library adds details of its own behind the
    // error number.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
    EXPECT_EQ(footprint(), untouched);
  }
  // An empty list is no shortcut: the file has to exist even when there is nothing to store.
  EXPECT_EQ(save("nope", {}), std::unexpected(std::string("Query returned no rows")));
}

// A writer holding the database when the save starts makes it wait, not fail.
TEST_F(SegmentSave, WaitsForAConcurrentWriter) {
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "A")})));
  auto other = storage::Connection::open(db.state().db_path);
  ASSERT_TRUE(other.has_value());
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the save below meets a locked database
  // and not just an open connection.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").has_value());
  ASSERT_TRUE(
      other->exec("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p', 1, 'other', '')").has_value());
  // Commits after 300 ms from a second thread, as this one is blocked inside the save by then.
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)other->exec("COMMIT");
  });
  auto r = save("g", {seg("a", 0, 0, 1, "B")});
  // Joined before the result is asserted: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  committer.join();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(rows("g"), "a:0:0.0-1.0:B");
  // The first save, the row of the other writer and the save that waited: none of the three is
  // lost.
  EXPECT_EQ(count("SELECT count(*) FROM edit_log"), 3);
}

// The limit counts per file. The snapshot of "f" is the oldest of all, yet it survives 31 later
// saves of "g", which lose only their own first one.
TEST_F(SegmentSave, KeepsTheNewest30SnapshotsPerFile) {
  ASSERT_TRUE(succeeded(save("f", {seg("x", 0, 0, 1, "X")})));
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "v" + std::to_string(i))})));
  EXPECT_EQ(count("SELECT count(*) FROM edit_log_snapshots WHERE file_id = 'g'"), 30);
  EXPECT_EQ(count("SELECT count(*) FROM edit_log_snapshots WHERE file_id = 'f'"), 1);

  // Without a limit up to 40 rows are listed, enough for the 32 here. They come newest first:
  // index 0 is "v30" of g, index 30 is "v0", and index 31 is the save of f.
  auto listed = project_list_edit_log(db.state(), "p", std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 32u);
  EXPECT_FALSE((*listed)[30].has_snapshot);  // the first save of g: row kept, snapshot gone
  EXPECT_TRUE((*listed)[29].has_snapshot);
  EXPECT_TRUE((*listed)[31].has_snapshot);  // f's only save
  // A row whose snapshot was pruned stays in the history but can no longer be restored.
  EXPECT_EQ(restore_segments_from_edit_log(db.state(), "g", (*listed)[30].id),
            std::unexpected(std::string("Query returned no rows")));
}

TEST_F(SegmentSave, ListsTheNewestRowsWithinLimits) {
  // 250 rows exceed the largest page of 200, so the cap is visible. The detail "not json" is
  // accepted as it is, which shows that recording and listing do not parse it.
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(succeeded(project_record_edit_log(db.state(), "p", "export_llm_polish", "not json")));
  // This row is newer than those of p, so a listing that ignored the project would start with it.
  ASSERT_TRUE(succeeded(project_record_edit_log(db.state(), "q", "other", "{}")));
  struct Case {
    std::optional<std::int64_t> limit;
    std::size_t rows;
  };
  // A missing limit means 40, and given limits are held between 1 and 200: 0 and -3 give one row,
  // 500 gives 200.
  for (const auto& c : {Case{std::nullopt, 40}, Case{0, 1}, Case{-3, 1}, Case{7, 7}, Case{500, 200}}) {
    SCOPED_TRACE(c.limit.value_or(-999));
    auto listed = project_list_edit_log(db.state(), "p", c.limit);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), c.rows);
    EXPECT_EQ(listed->front().id, count("SELECT max(id) FROM edit_log WHERE project_id = 'p'"));
    // Strictly falling ids rule out both a wrong order and a row listed twice.
    for (std::size_t i = 1; i < listed->size(); ++i) EXPECT_LT((*listed)[i].id, (*listed)[i - 1].id);
  }
  auto newest = project_list_edit_log(db.state(), "q", std::nullopt);
  ASSERT_TRUE(newest.has_value());
  ASSERT_EQ(newest->size(), 1u);
  Json wire = newest->front();
  // The id and the time are taken out because the time depends on the clock. What is left is
  // compared as text, key order included.
  wire.erase("id");
  wire.erase("at_ms");
  EXPECT_EQ(wire.dump(), R"({"project_id":"q","kind":"other","detail":"{}","has_snapshot":false})");
  // An unknown project gives an empty list, not an error, unlike an unknown file in a save.
  EXPECT_EQ(project_list_edit_log(db.state(), "unknown", std::nullopt)->size(), 0u);
}

// Builds one log row for each reason to refuse a restore, keeping its id right away, and then
// checks that a refusal changes nothing.
TEST_F(SegmentSave, RestoreRefusesRowsThatDoNotFit) {
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "one")})));
  const std::int64_t own = newest_edit_log_id();
  ASSERT_TRUE(succeeded(save("h", {seg("z", 0, 0, 1, "Z")})));
  const std::int64_t other_project = newest_edit_log_id();
  ASSERT_TRUE(succeeded(save("f", {seg("x", 0, 0, 1, "X")})));
  const std::int64_t other_file = newest_edit_log_id();
  ASSERT_TRUE(succeeded(project_record_edit_log(db.state(), "p", "export_llm_polish", "{}")));
  const std::int64_t recorded = newest_edit_log_id();
  // Written with SQL because an ordinary save would store a snapshot that can be read back.
  db.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p', 1, 'save_segments', '{}')");
  const std::int64_t unreadable = newest_edit_log_id();
  db.sql(
      "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) "
      "VALUES (?1, 'g', '[{\"idx\":0}]', 1)",
      unreadable);
  // Taken after all the rows are set up, so later differences can come only from the restores.
  const std::string untouched = footprint();
  struct Case {
    const char* name;
    std::string file_id;
    std::int64_t edit_log_id;
    std::string error;
  };
  // The Chinese messages say that the history row does not exist, that row and file are not in the
  // same project, that the snapshot does not match the file, and that it could not be parsed. The
  // row of the other project also belongs to another file, so its message shows that the project
  // is checked first.
  const Case cases[] = {
      {"unknown row", "g", 999999, "编辑历史记录不存在"},
      {"row of another project", "g", other_project, "编辑历史与当前文件不属于同一项目"},
      {"row of another file", "g", other_file, "快照与当前文件不匹配"},
      {"row without snapshot", "g", recorded, "Query returned no rows"},
      {"unknown file", "nope", own, "Query returned no rows"},
      {"unreadable snapshot", "g", unreadable, "快照解析失败: missing field `start_sec`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restore_segments_from_edit_log(db.state(), c.file_id, c.edit_log_id), std::unexpected(c.error));
    EXPECT_EQ(footprint(), untouched);
  }
}

// A restore adds a row and a snapshot of its own instead of rewinding the history, so restoring
// the later row brings back the state before it.
TEST_F(SegmentSave, RestoreIsASaveThatCanBeUndone) {
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "one"), seg("b", 1, 1, 2, "two")})));
  const std::int64_t first = newest_edit_log_id();
  ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, "uno")})));
  const std::int64_t second = newest_edit_log_id();

  ASSERT_TRUE(succeeded(restore_segments_from_edit_log(db.state(), "g", first)));
  EXPECT_EQ(rows("g"), "a:0:0.0-1.0:one b:1:1.0-2.0:two");
  Json detail = Json::parse(text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(text("SELECT kind FROM edit_log ORDER BY id DESC LIMIT 1"), "restore_from_edit_log");
  EXPECT_EQ(detail["source_edit_log_id"], first);
  EXPECT_EQ(detail["count"], 2);
  // The summary reads "restore: segment 1: uno to one, 2 texts in all". Index 0 is shown as 1, and
  // the second text is that of "b", which the restore brings back.
  EXPECT_EQ(detail["summary"], "恢复：语段 1：「uno」→「one」 等 2 处正文");
  // Without this snapshot the restored state itself could not be chosen from the history later.
  EXPECT_EQ(count("SELECT count(*) FROM edit_log_snapshots WHERE edit_log_id = (SELECT max(id) FROM edit_log)"), 1);

  ASSERT_TRUE(succeeded(restore_segments_from_edit_log(db.state(), "g", second)));
  EXPECT_EQ(rows("g"), "a:0:0.0-1.0:uno");
  EXPECT_EQ(count("SELECT count(*) FROM edit_log WHERE kind = 'restore_from_edit_log'"), 2);
  // The text went from "one" to "uno" and back through saves and restores, and still no correction
  // pair was stored.
  EXPECT_EQ(count("SELECT count(*) FROM correction_memory"), 0);
}

TEST_F(SegmentSave, RestoreClampsToTheMediaAsItIsNow) {
  // The span covers 8.5 of 10 s, the share of 0.85 at which long spans are dropped, but a lone
  // segment is kept.
  ASSERT_TRUE(succeeded(save("f", {seg("a", 0, 1, 9.5, "A")})));
  const std::int64_t row = newest_edit_log_id();
  // Replaces the audio with a shorter one after the snapshot was made. An end of 5.0 is reached
  // only if the duration is taken from the present file and not from the time of the first save.
  testing::write_silent_wav(db.root() / "projects/p/f.wav", 5);
  ASSERT_TRUE(succeeded(restore_segments_from_edit_log(db.state(), "f", row)));
  EXPECT_EQ(rows("f"), "a:0:1.0-5.0:A");
}

// With a single pooled connection the restore can only save once it gave its own back.
TEST_F(SegmentSave, RestoreGivesItsConnectionBackBeforeSaving) {
  storage::PoolSettings settings;
  settings.size = 1;
  // A restore that kept its connection while saving would wait for a second one that never comes.
  // The limit turns that into an error after two seconds.
  settings.checkout_wait = std::chrono::milliseconds(2000);
  auto pool = storage::bootstrap::bootstrap_db_at(db.state().db_path, settings);
  ASSERT_TRUE(pool.has_value()) << pool.error();
  // Shares the path of the fixture's database, so rows() and newest_edit_log_id() see what is
  // saved through this pool.
  DbState single{db.root(), db.state().db_path, *pool};
  ASSERT_TRUE(succeeded(file_save_segments_inner(single, "g", {seg("a", 0, 0, 1, "one")}, {})));
  const std::int64_t row = newest_edit_log_id();
  ASSERT_TRUE(succeeded(file_save_segments_inner(single, "g", {seg("a", 0, 0, 1, "two")}, {})));
  ASSERT_TRUE(succeeded(restore_segments_from_edit_log(single, "g", row)));
  EXPECT_EQ(rows("g"), "a:0:0.0-1.0:one");
}

// Trimming runs before the filter for dominant spans. Sorted by start, "x" is cut from 0-1 to
// 0-0.5 where "y" begins. Then "y" with 9.5 of 10 s is removed and "x" gets index 0. With the
// filter first, "x" would have kept its end of 1.
TEST_F(SegmentSave, TranscriptionPreparationTrimsRenumbersAndSetsTheStage) {
  SegmentDto late = seg("y", 7, 0.5, 10, "whole track");
  SegmentDto early = seg("x", 3, 0, 1, "speech", "speech");
  // The given stage replaces even "finalized", so the segments of a transcription all start at the
  // same stage.
  early.text_stage = "finalized";
  auto report = save_segments(db.state(), "f", {late, early}, SaveSegmentsLearnOpts{},
                              SavePreparation{.trim_overlaps = true, .text_stage = "auto_transcribe"});
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->dominant_spans_removed, 1u);
  EXPECT_EQ(rows("f"), "x:0:0.0-0.5:speech");
  EXPECT_EQ(text("SELECT text_stage FROM segments WHERE file_id = 'f'"), "auto_transcribe");
}

TEST_F(SegmentSave, LearnsCorrectionsAfterTheCommit) {
  // The pair exists beforehand with one hit, so learning from a changed text shows as a rising
  // count.
  db.sql(
      "INSERT INTO correction_memory (before_text, after_text, hit_count, created_at_ms, updated_at_ms) "
      "VALUES ('平果', '苹果', 1, 1, 1)");
  auto memory = [&] {
    return text(
        "SELECT group_concat(r, ' ') FROM (SELECT before_text || '>' || after_text || ':' || hit_count AS r "
        "FROM correction_memory ORDER BY id)");
  };
  // Takes count_hits first for readable steps; the struct itself has it last, after the pairs and
  // the baseline.
  auto opts = [](bool count_hits, std::vector<std::pair<std::string, std::string>> pairs,
                 std::vector<std::pair<std::string, std::string>> baseline) {
    return SaveSegmentsLearnOpts{std::move(pairs), std::move(baseline), count_hits};
  };
  struct Step {
    const char* name;
    std::string saved_text;
    SaveSegmentsLearnOpts learn;
    const char* memory;
  };
  // Each step builds on the text and the counts left by the one before. Changing 我吃平果 to 我吃苹果
  // contains the known pair, so its count goes from 1 to 2. The baseline step has 无关 stored, where
  // the pair cannot be found, so the rise to 3 comes from comparing with the baseline given for
  // "a".
  const Step steps[] = {
      {"nothing stored before: nothing inferred", "我吃平果", opts(true, {}, {}), "平果>苹果:1"},
      {"explicit pairs trimmed, blank and unchanged ones skipped, no counting", "我吃平果",
       opts(false, {{" 错词 ", "对词"}, {"同", "同"}, {"", "x"}}, {}), "平果>苹果:1 错词>对词:1"},
      {"inferred from the stored text", "我吃苹果", opts(true, {}, {}), "平果>苹果:2 错词>对词:1"},
      {"counting off", "无关", opts(false, {}, {}), "平果>苹果:2 错词>对词:1"},
      {"inferred from the given baseline", "苹果好", opts(true, {}, {{"a", "平果好"}}), "平果>苹果:3 错词>对词:1"},
      {"explicit pair seen again", "苹果好", opts(true, {{"错词", "对词"}}, {}), "平果>苹果:3 错词>对词:2"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, s.saved_text)}, s.learn)));
    EXPECT_EQ(memory(), s.memory);
  }
  // Restores and prepared entries learn nothing.
  for (const char* saved : {"我吃平果", "我吃苹果"})
    ASSERT_TRUE(succeeded(save("g", {seg("a", 0, 0, 1, saved)}, PreparedEditLogEntry{"restore_from_edit_log", "{}"})));
  // The same change of text raised the count in the third step; saved with a prepared entry it
  // leaves both counts alone.
  EXPECT_EQ(memory(), "平果>苹果:3 错词>对词:2");
}

// Learning comes after the commit, so its failure is only logged and the caller still gets a
// success.
TEST_F(SegmentSave, LearningFailureKeepsTheSave) {
  db.sql("DROP TABLE correction_memory");
  // An explicit pair and counting are both requested, so both parts of the learning meet the
  // missing table and each logs its own warning.
  auto r = save("g", {seg("a", 0, 0, 1, "A")}, SaveSegmentsLearnOpts{{{"x1", "y1"}}, {}, true});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(rows("g"), "a:0:0.0-1.0:A");
  EXPECT_NE(log_text().find("WARN correction_memory_explicit_failed no such table: correction_memory"),
            std::string::npos);
  EXPECT_NE(log_text().find("WARN correction_memory_inferred_failed no such table: correction_memory"),
            std::string::npos);
}

}  // namespace
}  // namespace kerno::editing::segment_cmd

namespace kerno::editing::segment_cmd {
namespace {

// Triggers note which rows a save writes, to show that unchanged segments are left alone rather
// than deleted and inserted again.
TEST_F(SegmentSave, RewritesOnlyTheRowsThatChange) {
  ASSERT_TRUE(save("g", {seg("a", 0, 0, 1, "A"), seg("b", 1, 1, 2, "B"), seg("c", 2, 2, 3, "C"), seg("d", 3, 3, 4, "D")}));
  // Row ids of the three segments that stay through all the steps. "d" is left out because a later
  // step drops it.
  std::string ids = text("SELECT group_concat(uid || '=' || id, ' ') FROM segments WHERE uid IN ('a', 'b', 'c')");
  // The triggers are created after the first save, so its inserts are not noted. Deletes are not
  // recorded either, so a dropped row does not appear in the written lists.
  db.sql("CREATE TABLE seen_writes (uid TEXT)");
  db.sql("CREATE TRIGGER seen_update AFTER UPDATE ON segments BEGIN INSERT INTO seen_writes VALUES (new.uid); END");
  db.sql("CREATE TRIGGER seen_insert AFTER INSERT ON segments BEGIN INSERT INTO seen_writes VALUES (new.uid); END");
  // Differs from the stored "a" only before the column rules apply: the blank kind becomes NULL,
  // the annotation empty and the stage "auto_transcribe". The save has to compare the values it
  // would store, not the ones it was sent.
  SegmentDto blank_fields = seg("a", 0, 0, 1, "A", "  ");
  blank_fields.annotation = "  ";
  blank_fields.text_stage = " ";
  struct Step {
    const char* name;
    std::vector<SegmentDto> list;
    const char* rows;
    const char* written;
  };
  // A moved index counts as a change. The swap writes "a" and "b" but not "c", which stays at 2,
  // while the insertion in front moves all three and so writes four rows.
  const Step steps[] = {
      {"one text edited",
       {seg("a", 0, 0, 1, "A"), seg("b", 1, 1, 2, "B2"), seg("c", 2, 2, 3, "C"), seg("d", 3, 3, 4, "D")},
       "a:0:0.0-1.0:A b:1:1.0-2.0:B2 c:2:2.0-3.0:C d:3:3.0-4.0:D", "b"},
      {"nothing changed",
       {seg("a", 0, 0, 1, "A"), seg("b", 1, 1, 2, "B2"), seg("c", 2, 2, 3, "C"), seg("d", 3, 3, 4, "D")},
       "a:0:0.0-1.0:A b:1:1.0-2.0:B2 c:2:2.0-3.0:C d:3:3.0-4.0:D", ""},
      {"blank fields store what is stored",
       {blank_fields, seg("b", 1, 1, 2, "B2"), seg("c", 2, 2, 3, "C"), seg("d", 3, 3, 4, "D")},
       "a:0:0.0-1.0:A b:1:1.0-2.0:B2 c:2:2.0-3.0:C d:3:3.0-4.0:D", ""},
      {"two swapped, one dropped",
       {seg("b", 0, 1, 2, "B2"), seg("a", 1, 0, 1, "A"), seg("c", 2, 2, 3, "C")},
       "b:0:1.0-2.0:B2 a:1:0.0-1.0:A c:2:2.0-3.0:C", "a b"},
      {"one inserted in front, the others moved on",
       {seg("n", 0, 0, 1, "N"), seg("b", 1, 1, 2, "B2"), seg("a", 2, 0, 1, "A"), seg("c", 3, 2, 3, "C")},
       "n:0:0.0-1.0:N b:1:1.0-2.0:B2 a:2:0.0-1.0:A c:3:2.0-3.0:C", "a b c n"},
      {"a time changed", {seg("n", 0, 0, 1.5, "N"), seg("b", 1, 1, 2, "B2"), seg("a", 2, 0, 1, "A"), seg("c", 3, 2, 3, "C")},
       "n:0:0.0-1.5:N b:1:1.0-2.0:B2 a:2:0.0-1.0:A c:3:2.0-3.0:C", "n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Emptied before each save, so the list holds the writes of that step alone.
    db.sql("DELETE FROM seen_writes");
    ASSERT_TRUE(succeeded(save("g", s.list)));
    EXPECT_EQ(rows("g"), s.rows);
    // DISTINCT because one save may write a row more than once, for example when it moves to
    // another index.
    EXPECT_EQ(text("SELECT group_concat(uid, ' ') FROM (SELECT DISTINCT uid FROM seen_writes ORDER BY uid)"), s.written);
  }
  // Rows kept by uid keep their row; each save still logs itself with a snapshot.
  EXPECT_EQ(text("SELECT group_concat(uid || '=' || id, ' ') FROM segments WHERE uid IN ('a', 'b', 'c')"), ids);
  // The first save and the six steps, including the two that wrote no segment at all.
  EXPECT_EQ(count("SELECT count(*) FROM edit_log_snapshots"), 7);
  EXPECT_EQ(text("SELECT kind IS NULL AND annotation = '' AND text_stage = 'auto_transcribe' FROM segments WHERE uid = 'a'"),
            "1");
}

}  // namespace
}  // namespace kerno::editing::segment_cmd
