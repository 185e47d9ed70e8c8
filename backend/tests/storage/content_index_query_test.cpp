// The content search answered from the segment text index returns exactly what the
// scan of every text returns, before and after edits, deletions, copies and moves.
#include <gtest/gtest.h>

#include "editing/segment_cmd.hpp"
#include "storage/content_index_query.hpp"
#include "storage/content_search.hpp"
#include "storage/file_cmd.hpp"
#include "storage/welcome_search_cmd.hpp"
#include "support/content_search_oracle.hpp"
#include "support/library_fixture.hpp"

namespace kerno::storage::welcome_search_cmd {
namespace {

using content_index_query::CandidatePlan;
using testing::Library;

std::string wire(const std::vector<WelcomeContentSearchHit>& hits) { return Json(hits).dump(); }

struct Query {
  std::string text;
  CandidatePlan::Kind plan;
};

// Latin of both cases, Chinese of one, two and more characters, wildcard and escape
// characters, a term at the very end of a text and a text that is only the term.
const Query kQueries[] = {
    {"讨论", CandidatePlan::Kind::Match},     {"论", CandidatePlan::Kind::Match},
    {"会议记录", CandidatePlan::Kind::Match}, {"独角兽", CandidatePlan::Kind::Match},
    {"角兽", CandidatePlan::Kind::Match},     {"麒麟", CandidatePlan::Kind::None},
    {"麟", CandidatePlan::Kind::None},        {"尾", CandidatePlan::Kind::Match},
    {"budget", CandidatePlan::Kind::Match},   {"BUDGET", CandidatePlan::Kind::Match},
    {"Ok", CandidatePlan::Kind::Match},       {"X", CandidatePlan::Kind::Match},
    {"50%", CandidatePlan::Kind::Match},      {"0%", CandidatePlan::Kind::Match},
    {"%", CandidatePlan::Kind::Match},        {"a_b", CandidatePlan::Kind::Match},
    {"_", CandidatePlan::Kind::Match},        {"\\n", CandidatePlan::Kind::Match},
    {"\\", CandidatePlan::Kind::Match},       {"\"引号\"", CandidatePlan::Kind::Match},
    {"末尾", CandidatePlan::Kind::Match},     {"ÉTé", CandidatePlan::Kind::Match},
    {"Ét", CandidatePlan::Kind::Scan},        {"É", CandidatePlan::Kind::Scan},
    {"ｂｕｄ", CandidatePlan::Kind::Match},    {"不存在的词", CandidatePlan::Kind::Match},
};

// Budgets that make the search leave the newest files early: after the first group of
// files, to the index's candidates or, with no room for candidates, to the files read on.
const content_search::Budget kBudgets[] = {
    {.probe_segments = 0, .candidate_cap = 1000, .short_query_terms = 2000},
    {.probe_segments = 0, .candidate_cap = 0, .short_query_terms = 2000},
    {.probe_segments = 14, .candidate_cap = 2, .short_query_terms = 1},
    {},
};

class ContentIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    p1 = lib.project("访谈", 1);
    p2 = lib.project("Budget", 1);
    a = lib.file(p1, "a.txt");
    b = lib.file(p1, "b.txt");
    c = lib.file(p2, "c.txt");
    lib.segments(a, {"关于预算的讨论，会议记录如下", "Budget 50% done", "a_b and axb", "讨论", "结论在末尾",
                     "独角兽出现了", "path \\n here"});
    lib.segments(b, {"BUDGET talk", "又一次讨论", "\"引号\"里的话", "été ÉTÉ", "ｂｕｄｇｅｔ全角", "ok OK Ok"});
    lib.segments(c, {"讨论讨论讨论", "500 items", "会议记录", "x", "budget budget", "角兽"});
    // a and b changed together: their hits of equal idx interleave.
    lib.sql("UPDATE files SET updated_at_ms = CASE id WHEN ?1 THEN 5 WHEN ?2 THEN 5 ELSE 3 END", a, b);
  }

  // Every query at two limits: the automatic search equals the scan, and so does the
  // reading among the index's candidates whenever the index can narrow the query.
  void expect_index_equals_scan(const std::string& when) {
    auto conn = lib.conn();
    for (const auto& q : kQueries) {
      auto plan = content_index_query::plan_candidates(*conn, q.text, 2000);
      ASSERT_TRUE(plan) << plan.error();
      // A term no text holds any more may be known absent instead of matched.
      EXPECT_EQ(plan->kind == CandidatePlan::Kind::Scan, q.plan == CandidatePlan::Kind::Scan) << when << ": " << q.text;
      if (q.plan == CandidatePlan::Kind::None) EXPECT_EQ(plan->kind, q.plan) << when << ": " << q.text;
      for (std::size_t limit : {40u, 3u}) {
        auto scan = testing::search_by_scan(*conn, q.text, limit);
        ASSERT_TRUE(scan) << scan.error();
        auto automatic = welcome_search_content(lib.state(), q.text, static_cast<std::uint32_t>(limit));
        ASSERT_TRUE(automatic) << automatic.error();
        EXPECT_EQ(wire(*automatic), wire(*scan)) << when << ": " << q.text << " limit " << limit;
        for (const auto& budget : kBudgets) {
          auto within = content_search::search(*conn, q.text, limit, budget);
          ASSERT_TRUE(within) << within.error();
          EXPECT_EQ(wire(*within), wire(*scan)) << when << ": " << q.text << " limit " << limit << " probe "
                                                << budget.probe_segments << " cap " << budget.candidate_cap;
        }
        if (plan->kind == CandidatePlan::Kind::None) EXPECT_TRUE(scan->empty()) << when << ": " << q.text;
        if (plan->kind != CandidatePlan::Kind::Match) continue;
        auto indexed = testing::search_in_candidates(*conn, q.text, plan->match, limit);
        ASSERT_TRUE(indexed) << indexed.error();
        EXPECT_EQ(wire(*indexed), wire(*scan)) << when << ": " << q.text << " limit " << limit;
      }
    }
    testing::exec_on(lib.state().db_path, "INSERT INTO segments_fts(segments_fts) VALUES ('integrity-check')");
  }

  types::SegmentDto segment(const std::string& uid, int idx, const std::string& text) {
    types::SegmentDto s;
    s.uid = uid;
    s.idx = idx;
    s.start_sec = idx;
    s.end_sec = idx + 1;
    s.text = text;
    return s;
  }

  std::vector<types::SegmentDto> stored_list(const std::string& file_id) {
    auto conn = lib.conn();
    auto stmt = conn->prepare("SELECT uid, idx, text FROM segments WHERE file_id = ?1 ORDER BY idx");
    EXPECT_TRUE(stmt && stmt->bind_all(file_id));
    std::vector<types::SegmentDto> out;
    while (auto row = stmt->step()) {
      if (!*row) break;
      out.push_back(segment(stmt->get_text(0), static_cast<int>(stmt->get_int64(1)), stmt->get_text(2)));
    }
    return out;
  }

  void save(const std::string& file_id, const std::vector<types::SegmentDto>& list) {
    auto r = editing::segment_cmd::file_save_segments_inner(lib.state(), file_id, list, editing::segment_cmd::SaveSegmentsLearnOpts{});
    ASSERT_TRUE(r) << r.error();
  }

  Library lib;
  std::string p1, p2, a, b, c;
};

TEST_F(ContentIndex, AnswersLikeTheScan) { expect_index_equals_scan("as stored"); }

// The index lists its candidates in id order and finds their files a run of one file's
// consecutive ids at a time: files whose ids interleave, leave gaps or hold a single id.
TEST_F(ContentIndex, AnswersLikeTheScanWhateverOrderTheFilesSegmentsWereWrittenIn) {
  const std::string d = lib.file(p2, "d.txt");
  const std::string e = lib.file(p2, "e.txt");
  const std::string g = lib.file(p1, "g.txt");
  const std::vector<std::string> texts = {"讨论 budget", "会议记录 50%", "角兽与讨论", "x 末尾", "BUDGET", "论"};
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (const auto& file : {d, e})
      lib.sql("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?3, ?3 + 1, ?4)",
              file, file + std::to_string(i), static_cast<std::int64_t>(i), texts[i]);
  lib.segments(g, {"讨论", "budget 讨论", "讨论"});
  lib.sql("DELETE FROM segments WHERE file_id = ?1 AND idx = 1", g);
  lib.segments(lib.file(p1, "h.txt"), {"讨论"});
  // d and the newest file changed together; e and g among the oldest.
  lib.sql("UPDATE files SET updated_at_ms = CASE id WHEN ?1 THEN 5 WHEN ?2 THEN 1 WHEN ?3 THEN 1 ELSE updated_at_ms END",
          d, e, g);
  expect_index_equals_scan("interleaved ids");
}

TEST_F(ContentIndex, StaysExactAfterEditsDeletionsAndRelocations) {
  // Edit texts, drop one segment, add one and reverse the order of the rest.
  auto list = stored_list(a);
  list[0].text = "预算没有讨论";
  list[3].text = "不再提起";
  list.erase(list.begin() + 5);
  list.push_back(segment("new-one", 0, "新的独角兽，Budget 0%"));
  for (std::size_t i = 0; i < list.size(); ++i) list[i].idx = static_cast<int>(list.size() - 1 - i);
  save(a, list);
  expect_index_equals_scan("after a save");

  // Every segment replaced by new uids, then the file emptied.
  auto replaced = stored_list(c);
  for (auto& s : replaced) s.uid = "r-" + *s.uid;
  replaced[0].text = "讨论改过";
  save(c, replaced);
  expect_index_equals_scan("after a full replacement");

  auto copied = file_cmd::copy_file_to_project(lib.state(), a, p2);
  ASSERT_TRUE(copied) << copied.error();
  auto moved = file_cmd::move_file_to_project(lib.state(), b, p2);
  ASSERT_TRUE(moved) << moved.error();
  expect_index_equals_scan("after a copy and a move");

  save(c, {});
  ASSERT_TRUE(file_cmd::delete_file_inner(lib.state(), b));
  expect_index_equals_scan("after emptying and deleting files");
  // Rows deleted with their file leave the index too.
  EXPECT_EQ(lib.one("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH '\"引号\"'"), "0");
  EXPECT_EQ(lib.one("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH '\"讨论改过\"'"), "0");
}

}  // namespace
}  // namespace kerno::storage::welcome_search_cmd
