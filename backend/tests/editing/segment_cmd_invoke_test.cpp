// The editing commands through the real executable: argument keys, defaults and answers.
#include <gtest/gtest.h>

#include <tuple>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Takes one text file through two saves, a recorded log entry, a listing and a restore, with state
// passing from one command to the next only through the database. The order matters: the second
// save learns from the texts the first one stored, the listing expects the entries made so far,
// and the restore goes back to the first save. Commands that must fail come last, and the final
// checks show that they changed nothing.
TEST(EditingCommands, SaveListRecordAndRestore) {
  TempDir home;
  ASSERT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  fs::path db = data_root_for(home.path()) / "kerno.sqlite3";
  // One correction is there from the start with a hit count of 1, so that the test can tell a
  // raised count from a newly learned pair.
  exec_on(db,
          "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
          "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
          "VALUES ('g', 'p', 'g.txt', 'text', 1, 1);"
          "INSERT INTO correction_memory (before_text, after_text, hit_count, created_at_ms, updated_at_ms) "
          "VALUES ('平果', '苹果', 1, 1, 1);");
  // Each call reads the table anew and gives entries such as 平果>苹果:2, parted by spaces.
  auto memory = [&] {
    return query_text(db,
                      "SELECT group_concat(before_text || '>' || after_text || ':' || hit_count, ' ') "
                      "FROM correction_memory");
  };
  const std::string first =
      R"({"fileId":"g","segments":[{"uid":"a","idx":0,"start_sec":0,"end_sec":1,"text":"我吃平果"}]})";
  // countHits absent counts; a baseline list of blank uids falls back to the stored texts.
  const std::string second =
      R"({"fileId":"g","segments":[{"uid":"a","idx":0,"start_sec":0,"end_sec":1,"text":"我吃苹果"}],)"
      R"("explicitPairs":[{"beforeText":"错词","afterText":"对词"}],"learnBaselineTexts":[{"uid":" ","text":"x"}]})";
  for (const auto& args : {first, second}) {
    auto r = invoke(home.path(), "file_save_segments", args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Json answer = Json::parse(r.out);
    EXPECT_EQ(answer["storedCount"], 1);
    EXPECT_EQ(answer["changedRows"], Json::array());
    EXPECT_EQ(answer["staleBase"], false);
  }
  // The change from 平果 to 苹果 between the two saves raises the seeded pair from 1 to 2. The
  // explicit pair is new and starts at 1.
  EXPECT_EQ(memory(), "平果>苹果:2 错词>对词:1");

  auto recorded = invoke(home.path(), "project_record_edit_log",
                         R"({"projectId":"p","kind":"export_llm_polish","detail":"not json"})");
  EXPECT_EQ(recorded.out, "null\n");
  // The log holds three entries by now, two saves and the recorded one. The limit of 2 leaves out
  // the oldest, as the newest come first.
  auto listed = invoke(home.path(), "project_list_edit_log", R"({"projectId":"p","limit":2})");
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  Json rows = Json::parse(listed.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["kind"], "export_llm_polish");
  // A detail that is not JSON is accepted and comes back unchanged as a string.
  EXPECT_EQ(rows[0]["detail"], "not json");
  // Only a save keeps the list it stored; an entry recorded by hand has nothing to restore from.
  EXPECT_EQ(rows[0]["has_snapshot"], false);
  EXPECT_EQ(rows[1]["kind"], "save_segments");
  EXPECT_EQ(rows[1]["has_snapshot"], true);
  // The lowest id is the first save's, as nothing was logged before it.
  const std::string first_save = query_text(db, "SELECT min(id) FROM edit_log");

  // Only the first case succeeds, and it answers null. The last one sends an empty list along with
  // an incomplete pair: it must be refused before anything is stored, or the file would lose its
  // text.
  const std::tuple<std::string, std::string, int, std::string> cases[] = {
      {"file_restore_segments_from_edit_log", R"({"fileId":"g","editLogId":)" + first_save + "}", 0, "null"},
      {"file_restore_segments_from_edit_log", R"({"fileId":"g","editLogId":424242})", 1, R"("编辑历史记录不存在")"},
      {"file_save_segments", R"({"fileId":"nope","segments":[]})", 1, R"("Query returned no rows")"},
      {"file_save_segments", R"({"fileId":"g","segments":[{"idx":0,"start_sec":0,"end_sec":1}]})", 1,
       R"("invalid args `segments` for command `file_save_segments`: missing field `text`")"},
      {"file_save_segments", R"({"fileId":"g","segments":[{"idx":0,"start_sec":0,"end_sec":1,"text":"甲","text":"乙"}]})",
       1, R"("invalid args `segments` for command `file_save_segments`: duplicate field `text`")"},
      {"file_save_segments", R"({"fileId":"g","segments":[],"explicitPairs":[{"beforeText":"a"}]})", 1,
       R"("invalid args `explicitPairs` for command `file_save_segments`: missing field `afterText`")"},
  };
  for (const auto& [command, args, exit_code, out] : cases) {
    auto r = invoke(home.path(), command, args);
    EXPECT_EQ(r.exit_code, exit_code) << args << r.err;
    EXPECT_EQ(r.out, out + "\n") << args;
  }
  // This is the first save's text again, so the restore undid the second save and the failing
  // commands after it left the rows alone.
  EXPECT_EQ(query_text(db, "SELECT text FROM segments WHERE file_id = 'g'"), "我吃平果");
  // The restore is still the newest entry, so none of the failed commands was logged.
  EXPECT_EQ(query_text(db, "SELECT kind FROM edit_log ORDER BY id DESC LIMIT 1"), "restore_from_edit_log");
}

}  // namespace
}  // namespace kerno::testing
