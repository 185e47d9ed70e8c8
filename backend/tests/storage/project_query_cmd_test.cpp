// Project list, project and file detail: counters, media flags, stored sizes, segment mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "storage/project_query_cmd.hpp"
#include "storage/queries.hpp"
#include "support/db_fixture.hpp"

namespace kerno::storage {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;

// Checks the read side of projects and files: rows are put in with plain SQL, including blank,
// padded and out-of-range values, and the query results show how each is normalised. Several tests
// turn the result into JSON text through this helper, so a changed key order, a null in place of
// an omitted key or a different number format fails them too. Listing file summaries can also look
// at the disk and write sizes back, but that depends on being given the application state.
std::string wire(const auto& record) {
  Json j = record;
  return j.dump();
}

// The uid is built from file id and index, so distinct indexes give distinct uids; the detail
// defaults to an empty string while the kind defaults to NULL.
void add_segment(DbFixture& db, const std::string& file_id, int idx, const std::string& text,
                 const std::optional<std::string>& kind = std::nullopt, const std::string& detail = "",
                 const std::string& stage = "auto_transcribe") {
  db.sql("INSERT INTO segments (file_id, idx, uid, text, kind, detail, text_stage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
         file_id, idx, file_id + "-" + std::to_string(idx), text, kind, detail, stage);
}

// The older project is inserted first, so insertion order would fail; the one without files must
// still appear, with a count of 0.
TEST(ProjectQuery, ListsProjectsNewestFirstWithFileCounts) {
  DbFixture db;
  EXPECT_EQ(wire(*project_query_cmd::project_list(db.state())), "[]");
  db.add_project("old", "Old", 10);
  db.add_project("new", "New", 20);
  db.add_file("f1", "old", "a.txt", "text", std::nullopt);
  db.add_file("f2", "old", "b.txt", "text", std::nullopt);
  EXPECT_EQ(wire(*project_query_cmd::project_list(db.state())),
            R"([{"id":"new","name":"New","file_count":0,"updated_at_ms":20},)"
            R"({"id":"old","name":"Old","file_count":2,"updated_at_ms":10}])");
}

// An empty string and a NULL differ on the wire: the narrator stored as '' is sent as "", while
// the unset location, date and transcriber are left out.
TEST(ProjectQuery, LoadsProjectsWithMetadataAsStored) {
  DbFixture db;
  db.add_project("p", "P", 5);
  db.sql("UPDATE projects SET narrator = '', subject = 'S' WHERE id = 'p'");
  EXPECT_EQ(wire(*project_query_cmd::project_load(db.state(), "p")),
            R"({"id":"p","name":"P","files":[],"created_at_ms":1,"updated_at_ms":5,"narrator":"","subject":"S"})");
  // The id is matched exactly, without trimming, so " p" does not find "p".
  for (const char* unknown : {"nope", " p"})
    EXPECT_EQ(project_query_cmd::project_load(db.state(), unknown), std::unexpected(std::string("Query returned no rows")));
}

// Of nine segments six count: the placeholder, the whole-track fallback and the blank text drop
// out. The stages split them as 2 + 1 + 3 = 6, with the empty stage among the drafts. The padded
// first_proof at index 4 counts as first proof, but the padded finalized at index 8 leaves
// finalized_count at 1 and falls to the drafts.
TEST(ProjectQuery, CountsContentSegmentsByStage) {
  DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.txt", "text", std::nullopt);
  add_segment(db, "f", 0, "one");
  add_segment(db, "f", 1, "two", "speech", "", "first_proof");
  add_segment(db, "f", 2, "three", std::nullopt, "", "finalized");
  add_segment(db, "f", 3, "four", std::nullopt, "", "");
  add_segment(db, "f", 4, "five", std::nullopt, "", " first_proof ");
  add_segment(db, "f", 5, "placeholder", "placeholder");
  add_segment(db, "f", 6, "fallback", std::nullopt, "funasr_whole_track_fallback");
  add_segment(db, "f", 7, "   ");
  add_segment(db, "f", 8, "six", std::nullopt, "", " finalized");
  auto conn = db.conn();
  auto files = queries::list_file_summaries(*conn, "p", nullptr);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 1u);
  const auto& f = files->front();
  EXPECT_EQ(f.segment_count, 6);
  EXPECT_EQ(f.first_proof_count, 2);
  EXPECT_EQ(f.finalized_count, 1);
  EXPECT_EQ(f.draft_count, 3);
}

// Each row is listed twice, without and with the state. A paired or audio-only file with no usable
// path is missing either way; a path that leads nowhere is noticed just with the state, which
// gives the root to look under.
TEST(ProjectQuery, MediaFlagsDurationsAndStoredSizes) {
  DbFixture db;
  testing::write_file(db.root() / "projects/p/m.wav", "123456");
  db.add_project("p", "P");
  struct Row {
    const char* id;
    const char* type;
    std::optional<std::string> audio_path;
    std::optional<double> duration;
    std::optional<std::int64_t> stored_size;
  };
  // Durations of 0 and -1 come back as unset. A stored size of 0 means unknown: "found" gets the 6
  // bytes of its medium, "missing" has nothing to measure, and "known_size" keeps 99 although the
  // same medium has 6.
  const Row rows[] = {
      {"text", "text", std::nullopt, std::nullopt, std::nullopt},
      {"null_path", "paired", std::nullopt, 0.0, std::nullopt},
      {"blank_path", "audio_only", "  ", -1.0, std::nullopt},
      {"missing", "paired", "projects/p/none.wav", 12.5, 0},
      {"found", "paired", " projects/p/m.wav ", 3.0, 0},
      {"known_size", "paired", "projects/p/m.wav", std::nullopt, 99},
  };
  int created = 0;
  for (const auto& r : rows) {
    // Rising time stamps give the files a definite order, which the loop below relies on when it
    // pairs results with rows by position.
    db.add_file(r.id, "p", r.id, r.type, r.audio_path, ++created);
    db.sql("UPDATE files SET duration_sec = ?1, import_source_size = ?2 WHERE id = ?3", r.duration, r.stored_size,
           r.id);
  }
  struct Expect {
    bool missing_without_state, missing_with_state;
    std::optional<double> duration;
    std::optional<std::int64_t> size_with_state;
  };
  const Expect expected[] = {
      {false, false, std::nullopt, std::nullopt}, {true, true, std::nullopt, std::nullopt},
      {true, true, std::nullopt, std::nullopt},   {false, true, 12.5, std::nullopt},
      {false, false, 3.0, 6},                     {false, false, std::nullopt, 99},
  };
  auto conn = db.conn();
  auto bare = queries::list_file_summaries(*conn, "p", nullptr);
  auto full = queries::list_file_summaries(*conn, "p", &db.state());
  ASSERT_TRUE(bare && full);
  ASSERT_EQ(full->size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ((*full)[i].id, rows[i].id);
    EXPECT_EQ((*bare)[i].media_missing, expected[i].missing_without_state);
    EXPECT_EQ((*full)[i].media_missing, expected[i].missing_with_state);
    EXPECT_EQ((*full)[i].duration_sec, expected[i].duration);
    EXPECT_EQ((*full)[i].import_source_size, expected[i].size_with_state);
  }
  // Listing with the state is not a pure read: the size measured for this file has been saved to
  // its row.
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT import_source_size FROM files WHERE id = 'found'"), "6");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT import_source_size FROM files WHERE id = 'known_size'"),
            "99");
}

// Index 2 is inserted before index 1 to prove the sorting. Blank handling differs by field: a
// blank uid or kind becomes null, a blank stage becomes auto_transcribe, and a blank finalize_via
// or annotation is omitted, yet a detail of one space is kept and just the empty one becomes null.
// Values that are not blank keep their padding, as " u2 " shows.
TEST(ProjectQuery, FileDetailMapsSegmentsInIndexOrder) {
  DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.wav", "paired", "projects/p/f.wav", 7);
  db.sql("UPDATE files SET duration_sec = 0 WHERE id = 'f'");
  db.sql("INSERT INTO segments (file_id, idx, uid, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
         "text_stage, finalize_via, annotation, frozen) VALUES "
         "('f', 2, ' u2 ', 2, 3, 'b', 0.5, 1, ' ', 'speech', 'finalized', 'mark_only', 'note', 1), "
         "('f', 1, '  ', 0, 1.5, 'a', NULL, 0, '', ' ', '  ', ' ', ' ', 0)");
  auto conn = db.conn();
  auto detail = queries::file_detail_from_conn(*conn, "f");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(wire(*detail),
            R"({"id":"f","project_id":"p","name":"a.wav","file_type":"paired","audio_path":"projects/p/f.wav",)"
            R"("duration_sec":null,"segments":[)"
            R"({"uid":null,"idx":1,"start_sec":0.0,"end_sec":1.5,"text":"a","confidence":null,"low_confidence":false,)"
            R"("detail":null,"kind":null,"text_stage":"auto_transcribe","frozen":false},)"
            R"({"uid":" u2 ","idx":2,"start_sec":2.0,"end_sec":3.0,"text":"b","confidence":0.5,"low_confidence":true,)"
            R"("detail":" ","kind":"speech","text_stage":"finalized","finalize_via":"mark_only","annotation":"note",)"
            R"("frozen":true}],"created_at_ms":7,"updated_at_ms":7})");
  EXPECT_EQ(queries::file_detail_from_conn(*conn, "nope"), std::unexpected(std::string("Query returned no rows")));
}

TEST(ProjectQuery, StoredDurationsAndCanonicalPaths) {
  DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.wav", "paired", "x");
  auto conn = db.conn();
  ASSERT_TRUE(queries::update_file_duration_sec(*conn, "f", 4.25));
  // Zero, negative and non-finite durations are accepted without an error but not written, so the
  // 4.25 from before must remain.
  for (double ignored : {0.0, -5.0, std::nan(""), double(INFINITY)}) ASSERT_TRUE(queries::update_file_duration_sec(*conn, "f", ignored));
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT duration_sec FROM files WHERE id = 'f'"), "4.25");
  // An unknown file id is no error either; callers can't tell from the result whether a row was
  // changed.
  EXPECT_TRUE(queries::update_file_duration_sec(*conn, "unknown", 1.0));

  testing::write_file(db.root() / "m.wav", "x");
  // The "." step disappears, so two spellings of one file lead to the same stored path.
  EXPECT_EQ(queries::canonicalize_audio_storage_path((db.root() / "." / "m.wav").string()),
            fs::canonical(db.root() / "m.wav").string());
  std::string missing = (db.root() / "none.wav").string();
  // Canonicalising needs an existing file; the error carries the path as given and the system's
  // reason.
  EXPECT_EQ(queries::canonicalize_audio_storage_path(missing),
            std::unexpected("无法规范化音频路径 (" + missing + "): No such file or directory"));
}

}  // namespace
}  // namespace kerno::storage
