// The answer of "file_save_segments" through the real executable: which rows the file holds
// otherwise than they were sent, so a page knows when it must read the list back.
#include <gtest/gtest.h>

#include <string>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// A segment as "load_file" answers it, with `extra` fields added.
std::string row(const std::string& uid, int idx, double start, double end, const std::string& extra = "",
                const std::string& stage = "manual_transcribe") {
  // `extra` is spliced in as raw JSON between two fields, so it has to begin with a comma, as in
  // ,"annotation":"改".
  std::string out = "{";
  // An empty uid leaves the key out altogether, which is how a segment not yet stored is sent.
  if (!uid.empty()) out += R"("uid":")" + uid + R"(",)";
  // The idx also goes into the text, so two rows with the same idx have the same text. to_string
  // writes a double as 1.000000, which JSON reads as the number 1.
  out += R"("idx":)" + std::to_string(idx) + R"(,"start_sec":)" + std::to_string(start) + R"(,"end_sec":)" +
         std::to_string(end) +
         R"(,"text":"第)" + std::to_string(idx) + R"(句","confidence":null,"low_confidence":false,"detail":null,)"
         R"("kind":"speech","text_stage":")" + stage + R"(")" + extra + R"(,"frozen":false})";
  return out;
}

// A data root with project "p" and its file "f" of ten seconds of audio.
fs::path root_with_file(const TempDir& home) {
  // Runs a command first, so that the database is there for the insert below. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  const fs::path root = data_root_for(home.path());
  // The file's audio_path below names this same place relative to the data root. Its ten seconds
  // are the limit that the clamping and whole-track cases rely on.
  write_silent_wav(root / "projects/p/f.wav", 10);
  exec_on(root / "kerno.sqlite3",
          "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
          "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
          "VALUES ('f', 'p', 'f.wav', 'paired', 'projects/p/f.wav', 1, 1);");
  return root;
}

// A save's answer; its revision must be a SHA-256 in hex unless nothing was saved.
Json save_answer(const ProcessResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  Json answer = Json::parse(r.out);
  const std::string revision = answer.value("revision", std::string("?"));
  if (!answer.value("staleBase", false))
    EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos) << revision;
  // A SHA-256 is 32 bytes, so 64 hex digits. A stale answer must carry an empty revision.
  EXPECT_EQ(revision.size(), answer.value("staleBase", false) ? 0u : 64u) << revision;
  return answer;
}

// Reads the list back through the command a page uses, so the comparisons see what a page would
// see, not the raw rows.
Json stored_list(const TempDir& home) {
  auto r = invoke(home.path(), "load_file", R"({"fileId":"f"})");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return Json::parse(r.out)["segments"];
}

TEST(SaveAnswer, NamesTheRowsStoredOtherwiseThanSent) {
  TempDir home;
  const fs::path root = root_with_file(home);

  struct Case {
    const char* name;
    std::string before;  // SQL run first, as another writer
    std::string segments;
    std::string answer;
  };
  // The cases run in order on one file, each save replacing the list left by the one before.
  // changedRows counts positions in the list sent: in the last case three are sent and two stored,
  // yet position 2 is named. A row that was never sent, such as "x", has no position and is not
  // reported even though the save removes it.
  const Case cases[] = {
      {"stored as sent", "", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[],"staleBase":false})"},
      {"a row another writer added is gone again", "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) "
                                                   "VALUES ('f', 'x', 7, 3, 4, '别处写入');",
       "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "]", R"({"storedCount":2,"changedRows":[],"staleBase":false})"},
      {"a new segment gets a uid", "", "[" + row("a", 0, 0, 1) + "," + row("", 1, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[1],"staleBase":false})"},
      {"an end past the media is clamped", "", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 9, 12) + "]",
       R"({"storedCount":2,"changedRows":[1],"staleBase":false})"},
      {"a blank stage and a spaced note are stored settled", "",
       "[" + row("a", 0, 0, 1, "", "") + "," + row("b", 1, 1, 2, R"(,"annotation":" 注 ")") + "]",
       R"({"storedCount":2,"changedRows":[0,1],"staleBase":false})"},
      {"a whole-track span is left out", "",
       "[" + row("a", 0, 0, 1) + R"(,{"uid":"w","idx":1,"start_sec":0,"end_sec":10,"text":"整段"},)" +
           row("b", 2, 1, 2) + "]",
       R"({"storedCount":2,"changedRows":[1,2],"staleBase":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes straight to the database, past the save command, as another program's write would.
    if (!c.before.empty()) exec_on(root / "kerno.sqlite3", c.before);
    Json answer = save_answer(invoke(home.path(), "file_save_segments", R"({"fileId":"f","segments":)" + c.segments + "}"));
    // Already checked in save_answer; it is left out so that the rest can be compared as text.
    answer.erase("revision");
    EXPECT_EQ(answer.dump(), c.answer);
  }
}

// A save that sends only its changed records applies them to the stored list it names by revision,
// and to no other.
TEST(SaveAnswer, ChangedRecordsApplyOnlyToTheirBase) {
  TempDir home;
  const fs::path root = root_with_file(home);
  const fs::path db = root / "kerno.sqlite3";
  const std::string whole = "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "," + row("c", 2, 2, 3) + "]";
  Json first = save_answer(invoke(home.path(), "file_save_segments", R"({"fileId":"f","segments":)" + whole + "}"));
  // Later lists are built with row() and compared with the stored ones, which only works if these
  // rows are stored exactly as sent.
  ASSERT_EQ(first["changedRows"], Json::array());
  const std::string base = first["revision"];
  // `count` is the length of the whole list, and `rows` gives the position in it of each record,
  // in the same order as `records`. The count is a long long because one case goes up to
  // 4000000000000000000.
  auto changes = [](const std::string& revision, long long count, const std::string& rows, const std::string& records) {
    return R"({"fileId":"f","baseRevision":")" + revision + R"(","rowCount":)" + std::to_string(count) +
           R"(,"sentRows":)" + rows + R"(,"segments":)" + records + "}";
  };
  const std::string b_edited = row("b", 1, 1, 2, R"(,"annotation":"改")");

  Json applied = save_answer(invoke(home.path(), "file_save_segments", changes(base, 3, "[1]", "[" + b_edited + "]")));
  // Counts the whole list after the change, not the single record sent.
  EXPECT_EQ(applied["storedCount"], 3);
  EXPECT_EQ(applied["changedRows"], Json::array());
  // Only position 1 is replaced; "a" and "c" must come through untouched although they were not
  // sent.
  Json expected = Json::parse("[" + row("a", 0, 0, 1) + "," + b_edited + "," + row("c", 2, 2, 3) + "]");
  EXPECT_EQ(stored_list(home), expected);
  const std::string next = applied["revision"];
  // A changed list has a new revision, which makes `base` a stale one for the cases below.
  EXPECT_NE(next, base);
  // The delta save logged the whole list, as a save of it would.
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM edit_log WHERE kind = 'save_segments'"), "2");

  // The revision is the stored list's own: the same list saved whole has it.
  Json again = save_answer(invoke(home.path(), "file_save_segments", R"({"fileId":"f","segments":)" + expected.dump() + "}"));
  EXPECT_EQ(again["revision"], next);

  struct Stale {
    const char* name;
    std::string before;  // SQL run first, as another writer
    std::string args;
  };
  // The second case changes "c" while the save sends only "a": a change anywhere in the list makes
  // the base stale, not just one in the rows sent. In the last two cases the count does not fit
  // the three stored rows, and the huge one must be answered like any other.
  const Stale stale[] = {
      {"the base of an earlier list", "", changes(base, 3, "[0]", "[" + row("a", 0, 0, 1, R"(,"annotation":"旧")") + "]")},
      {"another writer changed a row", "UPDATE segments SET text = '别处改' WHERE uid = 'c';",
       changes(next, 3, "[0]", "[" + row("a", 0, 0, 1, R"(,"annotation":"新")") + "]")},
      {"a list of another length", "", changes(next, 4, "[3]", "[" + row("d", 3, 3, 4) + "]")},
      {"a length far past any list", "", changes(next, 4000000000000000000, "[3999999999999999999]", "[" + row("d", 3, 3, 4) + "]")},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) exec_on(db, c.before);
    // Read after the other writer's SQL, so that its change is part of what the refused save must
    // leave alone.
    const Json before = stored_list(home);
    Json answer = save_answer(invoke(home.path(), "file_save_segments", c.args));
    EXPECT_EQ(answer["staleBase"], true);
    EXPECT_EQ(stored_list(home), before);
    // The three entries are the whole save, the save of one record and the whole save repeated; a
    // stale save logs nothing.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM edit_log WHERE kind = 'save_segments'"), "3");
  }

  // The first two give only part of the arguments a partial save needs. With a count of 3 the
  // valid positions are 0 to 2, so 3 and -1 are refused, as is a position given twice. In the last
  // one the two 2s are not neighbours, so comparing adjacent positions would miss them. The other
  // writer's change has made `next` stale by now, yet these still fail as errors: the arguments
  // are judged before the base.
  const std::pair<std::string, std::string> invalid[] = {
      {R"({"fileId":"f","baseRevision":"x","segments":[]})", "增量保存语段的参数不完整"},
      {R"({"fileId":"f","rowCount":1,"sentRows":[],"segments":[]})", "增量保存语段的参数不完整"},
      {changes(next, 3, "[0,1]", "[" + row("a", 0, 0, 1) + "]"), "增量保存语段的位置与语段数不符"},
      {changes(next, 3, "[3]", "[" + row("a", 0, 0, 1) + "]"), "增量保存语段的位置无效"},
      {changes(next, 3, "[-1]", "[" + row("a", 0, 0, 1) + "]"), "增量保存语段的位置无效"},
      {changes(next, 3, "[1,1]", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "]"), "增量保存语段的位置无效"},
      // A list's length is taken from the stored list, never from the arguments.
      {changes(next, 4000000000000000000, "[2,0,2]", "[" + row("a", 0, 0, 1) + "," + row("b", 1, 1, 2) + "," + row("c", 2, 2, 3) + "]"),
       "增量保存语段的位置无效"},
  };
  for (const auto& [args, message] : invalid) {
    auto r = invoke(home.path(), "file_save_segments", args);
    EXPECT_EQ(r.exit_code, 1) << args;
    // An error is printed to standard output as a JSON string with a line break after it, with
    // exit code 1.
    EXPECT_EQ(r.out, "\"" + message + "\"\n") << args;
  }
}

}  // namespace
}  // namespace kerno::testing
