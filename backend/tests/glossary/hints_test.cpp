// Rule hints for a fresh transcript, glossary learn prompts and candidates, and the
// lexicon pack for proofreading.
#include <gtest/gtest.h>

#include "glossary/correction/hints.hpp"
#include "glossary/lexicon_pack.hpp"
#include "support/db_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::correction::hints {
namespace {

// Fills correction_memory through pair() and calls the functions that read it, each over a
// connection from the fixture. The helpers unwrap results with value(), so a database error ends
// the test instead of passing as an empty answer.
class Hints : public ::testing::Test {
 protected:
  // The later stamp has a default because most tests order by hits and acceptance alone.
  void pair(const std::string& wrong, const std::string& right, int hits, int accepted, std::int64_t updated = 1) {
    db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
           "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
           wrong, right, hits, accepted, updated);
  }
  std::vector<std::string> hints(const std::vector<std::string>& texts) {
    std::vector<storage::types::SegmentDto> segments(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) segments[i].text = texts[i];
    auto conn = db.conn();
    return collect_correction_rule_hints(*conn, segments).value();
  }
  Json prompts() {
    auto conn = db.conn();
    return Json(list_glossary_learn_prompts(*conn).value());
  }
  Json candidates() {
    auto conn = db.conn();
    return Json(list_glossary_mine_candidates(*conn).value());
  }
  testing::DbFixture db;
};

TEST_F(Hints, NothingWithoutStablePairs) {
  EXPECT_TRUE(hints({"公式"}).empty());
  // Two hits without acceptance aren't enough; the next test shows that three are.
  pair("公式", "公司", 2, 0);
  EXPECT_TRUE(hints({"公式"}).empty());
  EXPECT_EQ(prompts(), Json::array());
  EXPECT_EQ(candidates(), Json::array());
  EXPECT_TRUE(hints({}).empty());
}

TEST_F(Hints, RuleHintTextAndOrder) {
  pair("公式", "公司", 3, 0);
  EXPECT_EQ(hints({"公式模型"}), (std::vector<std::string>{"correction_rule_hint:公式->公司"}));
  // A segment that also holds the right form does not count; a later one may.
  EXPECT_TRUE(hints({"公式与公司"}).empty());
  EXPECT_EQ(hints({"公式与公司", "只有公式"}).size(), 1u);

  db.sql("DELETE FROM correction_memory");
  // Hits fall from 10 to 4, so 错0 ranks highest and all seven pairs have enough of them.
  for (int i = 0; i < 7; ++i) pair("错" + std::to_string(i), "对" + std::to_string(i), 10 - i, 0);
  pair(" 甲 ", "乙", 1, 1);  // accepted with one hit: first, stored form kept
  std::string text;
  for (int i = 0; i < 7; ++i) text += "错" + std::to_string(i);
  // The text holds all eight wrong forms but five hints come back: the accepted pair, then 错0 to
  // 错3 by hits. The spaces around 甲 are matched and printed as stored.
  EXPECT_EQ(hints({text + " 甲 "}), (std::vector<std::string>{"correction_rule_hint: 甲 ->乙", "correction_rule_hint:错0->对0",
                                                            "correction_rule_hint:错1->对1", "correction_rule_hint:错2->对2",
                                                            "correction_rule_hint:错3->对3"}));
}

TEST_F(Hints, LearnPromptsAndCandidates) {
  pair("北大", "北京大学", 5, 0);
  // Shares its right form with the pair above. The two merge into one entry that shows the larger
  // hit count, 5, and that pair's wrong form.
  pair("背大", "北京大学", 3, 0);
  pair("接受", "接收", 1, 1);      // candidate only
  pair("两次", "二次", 2, 0);      // neither
  pair("kerno", "Kerno", 4, 0);    // the glossary check is case-sensitive
  pair("清化", "清华", 6, 0);      // already an alias
  db.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES ('KERNO', '北平, 清华', 1)");
  EXPECT_EQ(prompts(), Json::parse(R"([{"afterText":"北京大学","hitCount":5,"sampleBefore":"北大"},
                                       {"afterText":"Kerno","hitCount":4,"sampleBefore":"kerno"}])"));
  // The accepted pair leads with a single hit, ahead of pairs with 5 and 4, so acceptance ranks
  // before the count.
  EXPECT_EQ(candidates(), Json::parse(R"([{"afterText":"接收","hitCount":1,"sampleBefore":"接受"},
                                          {"afterText":"北京大学","hitCount":5,"sampleBefore":"北大"},
                                          {"afterText":"Kerno","hitCount":4,"sampleBefore":"kerno"}])"));
}

TEST_F(Hints, GlossaryContainsTermExactlyByTermOrAliasPiece) {
  // The alias text mixes separators: both forms of semicolon and comma split it, while 、 and the
  // line break don't, so "e、f\ng" stays one piece.
  db.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES (' Foo ', 'a；b，c,d;e、f\ng', 1)");
  auto conn = db.conn();
  struct Case {
    const char* text;
    // The stored " Foo " matches without its spaces, but case counts. Blank text is reported as
    // contained.
    bool contained;
  } cases[] = {{"Foo", true}, {" foo", false}, {"b", true}, {"c", true}, {"e、f\ng", true}, {"f", false},
               {"e", false},   {"", true},      {"  ", true}};
  for (const auto& c : cases) EXPECT_EQ(glossary_contains_term(*conn, c.text).value(), c.contained) << c.text;
}

TEST_F(Hints, LexiconPackBoundsAndOrder) {
  using lexicon_pack::assemble_lexicon_pack;
  auto conn = db.conn();
  auto empty = assemble_lexicon_pack(*conn).value();
  // The truncated key is absent unless something was cut.
  EXPECT_EQ(Json(empty.second), Json::parse(R"({"glossaryCount":0,"rulesCount":0})"));

  for (const char* t : {"gamma", "Beta", "alpha"})
    db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES (?1, 1)", t);
  pair("一次", "壹次", 1, 1);
  pair("两次", "贰次", 3, 0);
  // Two hits and no acceptance: this pair stays out of the pack, which leaves two rules.
  pair("三次", "叁次", 2, 0);
  auto small = assemble_lexicon_pack(*conn).value();
  // Case is ignored in the order; a bytewise sort would put "Beta" first.
  EXPECT_EQ(small.first.terms, (std::vector<std::string>{"alpha", "Beta", "gamma"}));
  ASSERT_EQ(small.first.rules.size(), 2u);
  EXPECT_EQ(small.first.rules[0].wrong, "一次");
  // Acceptance gives high confidence even with one hit, while a pair that got in by its hits is
  // medium.
  EXPECT_EQ(small.first.rules[0].confidence, "high");
  EXPECT_EQ(small.first.rules[1].confidence, "medium");
  EXPECT_EQ(small.first.rules[1].source, "memory");
  EXPECT_EQ(Json(small.second), Json::parse(R"({"glossaryCount":3,"rulesCount":2})"));

  db.sql("DELETE FROM correction_memory");
  // Pair i has 3 + i hits, so w40 leads with 43. The limit of 40 drops only w0, which has the
  // fewest, and w1 comes last.
  for (int i = 0; i < 41; ++i) pair("w" + std::to_string(i), "r" + std::to_string(i), 3 + i, 0);
  auto rules = assemble_lexicon_pack(*conn).value();
  EXPECT_EQ(rules.first.rules.size(), 40u);
  EXPECT_EQ(rules.first.rules.front().wrong, "w40");
  EXPECT_EQ(rules.first.rules.back().wrong, "w1");
  EXPECT_EQ(Json(rules.second), Json::parse(R"({"glossaryCount":3,"rulesCount":40,"truncated":true})"));

  db.sql("DELETE FROM correction_memory");
  // With the three terms above this makes exactly 200, the limit, so nothing is marked as cut.
  // Starting at 1000 keeps the numbers equally long, so text order is number order.
  for (int i = 0; i < 197; ++i)
    db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES (?1, 1)", "t" + std::to_string(1000 + i));
  EXPECT_EQ(Json(assemble_lexicon_pack(*conn).value().second), Json::parse(R"({"glossaryCount":200,"rulesCount":0})"));
  // The 201st term sorts after all the others and is the one left out, so the list still ends with
  // t1196.
  db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('zz', 1)");
  auto full = assemble_lexicon_pack(*conn).value();
  EXPECT_EQ(full.first.terms.back(), "t1196");
  EXPECT_EQ(Json(full.second), Json::parse(R"({"glossaryCount":200,"rulesCount":0,"truncated":true})"));
}

}  // namespace
}  // namespace kerno::glossary::correction::hints
