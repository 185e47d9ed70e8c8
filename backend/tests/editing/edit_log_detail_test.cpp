// Edit-log details: snippets, text changes, summaries and the restore detail.
#include "editing/edit_log_detail.hpp"

#include <gtest/gtest.h>

#include "support/db_fixture.hpp"

namespace kerno::editing::edit_log_detail {
namespace {

using storage::types::SegmentDto;

// Checks the details written to the edit log, from snippets of single texts up to whole JSON
// objects. Changed texts are found by comparing a segment list with the stored texts, and the
// summary is then worded from those changes, from correction pairs or, for a restore, from the log
// entry restored. Most cases work on values in memory; the restore test needs a database, since
// its stored texts and source entries are read from there. Objects are compared as dumped text, so
// key order and absent keys are part of what is checked.
SegmentDto seg(std::optional<std::string> uid, std::int32_t idx, std::string text) {
  SegmentDto s;
  s.uid = std::move(uid);
  s.idx = idx;
  s.text = std::move(text);
  return s;
}

// Takes a string as its unit because one character such as "字" is several bytes in UTF-8. A count
// of zero or less gives an empty string.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(EditLogDetail, PreviewSnippetFlattensAndCutsByCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The limit counts characters, not bytes: 72 times "字" is 216 bytes and stays whole. The
  // ellipsis comes on top of the 72 characters kept. CR and LF are replaced one by one, hence two
  // spaces.
  const Case cases[] = {
      {"72 characters kept whole", repeat("字", 72), repeat("字", 72)},
      {"73 characters cut", repeat("字", 73), repeat("字", 72) + "…"},
      {"ASCII cut", repeat("a", 80), repeat("a", 72) + "…"},
      {"CR LF become two spaces", "a\r\nb\nc", "a  b c"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview_snippet(c.in), c.out);
  }
}

TEST(EditLogDetail, TextChangesCompareWithStoredTextsByUid) {
  // Each uid maps to the stored idx and text. The idx differs from the list's for "a" and " c",
  // which shows which of the two is reported.
  StoredTextMap stored = {{"a", {5, "old a"}}, {"b", {1, "same"}}, {" c", {2, "spaced uid"}}};
  std::vector<SegmentDto> list = {
      seg("a", 0, "new a"),       // stored idx wins
      seg("b", 1, "same"),        // unchanged
      seg(std::nullopt, 2, "x"),  // no uid: skipped
      seg("  ", 3, "y"),          // blank uid: skipped
      seg("n", 4, "fresh"),       // new uid: before "", own idx
      seg("m", 5, ""),            // new and empty: unchanged
      seg(" c", 6, "changed"),    // looked up untrimmed
  };
  Json rows = collect_text_changes(stored, list);
  // Rows come sorted by the reported idx, not in list order: "a" is first in the list but has
  // stored idx 5, so it ends up last, after " c" with 2 and "n" with 4.
  EXPECT_EQ(rows.dump(), R"([{"segment_idx":2,"uid":" c","before":"spaced uid","after":"changed"},)"
                         R"({"segment_idx":4,"uid":"n","before":"","after":"fresh"},)"
                         R"({"segment_idx":5,"uid":"a","before":"old a","after":"new a"}])");
}

TEST(EditLogDetail, TextChangesStopAt24InListOrderThenSortByIdx) {
  StoredTextMap stored;
  std::vector<SegmentDto> list;
  // The idx falls as the list goes on, from 100 for u0 to 71 for u29, so cutting before sorting
  // and sorting before cutting give different rows.
  for (int i = 0; i < 30; ++i) list.push_back(seg("u" + std::to_string(i), 100 - i, "t" + std::to_string(i)));
  auto rows = collect_text_changes(stored, list);
  // Fatal, because front() and back() must not be called on an empty list.
  ASSERT_EQ(rows.size(), 24u);
  // The first 24 of the list are u0 to u23, and u23 has the lowest idx of them, 100 - 23 = 77.
  // Sorting first would have kept u29 to u6 instead.
  EXPECT_EQ(rows.front().uid, "u23");
  EXPECT_EQ(rows.back().uid, "u0");
  // The summary counts segments from 1, so idx 77 reads as 78. The number of places is that of the
  // rows kept, 24, not the 30 that changed.
  EXPECT_EQ(*build_summary(rows, {}), "语段 78：「」→「t23」 等 24 处正文");
}

TEST(EditLogDetail, SaveDetailKeysAndSummary) {
  StoredTextMap stored = {{"a", {0, "old"}}};
  struct Case {
    const char* name;
    std::vector<SegmentDto> list;
    std::vector<TextPair> pairs;
    const char* json;
  };
  // Keys with nothing to tell are left out, not written empty. With both text changes and pairs,
  // both are stored but the summary is worded from the first pair and the number of pairs; the
  // line break in a pair becomes a space.
  const Case cases[] = {
      {"no change, no pairs", {seg("a", 0, "old")}, {}, R"({"op":"save_segments","file_id":"f","count":1,"at_ms":7})"},
      {"one text change",
       {seg("a", 0, "new")},
       {},
       R"({"op":"save_segments","file_id":"f","count":1,"at_ms":7,)"
       R"("text_changes":[{"segment_idx":0,"uid":"a","before":"old","after":"new"}],)"
       R"("summary":"语段 1：「old」→「new」"})"},
      {"pairs win the summary",
       {seg("a", 0, "new")},
       {{"错\n字", "对字"}, {"x", "y"}},
       R"({"op":"save_segments","file_id":"f","count":1,"at_ms":7,)"
       R"("text_changes":[{"segment_idx":0,"uid":"a","before":"old","after":"new"}],)"
       R"("correction_pairs":[{"before":"错 字","after":"对字"},{"before":"x","after":"y"}],)"
       R"("summary":"纠错记忆：「错 字」→「对字」 等 2 条"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = build_save_segments_edit_detail_from_baseline(stored, "f", c.list, 7, c.pairs);
    EXPECT_EQ(j.dump(), c.json);
  }
}

TEST(EditLogDetail, RestoreSummaryFallsBackToTheSourceRow) {
  testing::DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.txt", "text", std::nullopt);
  // The text now in the file: a restore's "before" is this one, not the text named in the source
  // entry.
  db.sql("INSERT INTO segments (file_id, uid, idx, text) VALUES ('f', 'a', 0, 'now')");
  // Three sources: a summary with spaces around it, one of spaces only, and a detail that does not
  // parse.
  db.sql(
      "INSERT INTO edit_log (id, project_id, at_ms, kind, detail) VALUES "
      "(1, 'p', 1, 'save_segments', '{\"summary\":\"  语段 1：「x」→「now」 \"}'), "
      "(2, 'p', 1, 'save_segments', '{\"summary\":\"  \"}'), "
      "(3, 'p', 1, 'export_llm_polish', 'not json')");
  struct Case {
    const char* name;
    std::int64_t source;
    std::string restored_text;
    const char* json;
  };
  // The summary has three steps: the text changes if there are any, else the source entry's
  // trimmed summary, else the entry's number. The source summary is kept under its own key even
  // when the text changes word the new one.
  const Case cases[] = {
      {"texts differ", 1, "then",
       R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":1,"count":1,"at_ms":9,)"
       R"("source_summary":"语段 1：「x」→「now」",)"
       R"("text_changes":[{"segment_idx":0,"uid":"a","before":"now","after":"then"}],)"
       R"("summary":"恢复：语段 1：「now」→「then」"})"},
      {"same texts, source summary", 1, "now",
       R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":1,"count":1,"at_ms":9,)"
       R"("source_summary":"语段 1：「x」→「now」","summary":"恢复到：语段 1：「x」→「now」"})"},
      {"blank source summary", 2, "now",
       R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":2,"count":1,"at_ms":9,)"
       R"("summary":"恢复到历史记录 #2"})"},
      {"source detail not JSON", 3, "now",
       R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":3,"count":1,"at_ms":9,)"
       R"("summary":"恢复到历史记录 #3"})"},
      {"source row missing", 99, "now",
       R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":99,"count":1,"at_ms":9,)"
       R"("summary":"恢复到历史记录 #99"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = db.conn();
    auto detail = build_restore_from_edit_log_detail(*conn, "f", c.source, {seg("a", 0, c.restored_text)}, 9);
    // An unreadable or missing source entry is no error: the builder must still give a detail,
    // with the number as its summary.
    ASSERT_TRUE(detail.has_value()) << detail.error();
    EXPECT_EQ(Json(*detail).dump(), c.json);
  }
}

}  // namespace
}  // namespace kerno::editing::edit_log_detail
