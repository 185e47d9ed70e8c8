// Correction memory: manual saves with hit counting and the automatic glossary addition,
// acceptance, deletion, listing, stable rules, and learning from explicit and inferred pairs.
#include <gtest/gtest.h>

#include "glossary/correction/learn.hpp"
#include "glossary/correction/memory_cmd.hpp"
#include "support/db_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::correction::memory_cmd {
namespace {

namespace learn = correction::learn;

// Each test gets its own fixture object and with it a separate db member. The memory() and
// glossary() helpers flatten a whole table into one string, so a single comparison catches extra
// rows, missing rows and wrong order at once.
class CorrectionMemory : public ::testing::Test {
 protected:
  // Arguments follow the payload's field order. Passing the old pair turns the save into an edit
  // of that pair. The result is returned unchecked so that tests can also look at the error.
  std::expected<void, std::string> save(const std::string& wrong, const std::string& right, bool accept = false,
                                        std::optional<std::string> old_wrong = std::nullopt,
                                        std::optional<std::string> old_right = std::nullopt) {
    return correction_memory_save(db.state(), {wrong, right, accept, std::move(old_wrong), std::move(old_right)});
  }
  // "before>after:hits[:accepted]" in id order.
  std::string memory() {
    // With no rows group_concat yields NULL, which the tests see as an empty string.
    return text("SELECT group_concat(r, ' ') FROM (SELECT before_text || '>' || after_text || ':' || hit_count || "
                "CASE accepted_as_rule WHEN 1 THEN ':A' ELSE '' END AS r FROM correction_memory ORDER BY id)");
  }
  std::string glossary() {
    // Empty columns show up as neighbouring slashes. A NULL column would make the whole row NULL,
    // and group_concat would silently skip it.
    return text("SELECT group_concat(r, ' | ') FROM (SELECT term || '/' || aliases || '/' || domain || '/' || note "
                "|| '/' || hotword_enabled AS r FROM glossary_terms ORDER BY id)");
  }
  std::string text(const std::string& sql) { return testing::query_text(db.state().db_path, sql); }
  testing::DbFixture db;
};

TEST_F(CorrectionMemory, EmptyMemory) {
  EXPECT_EQ(Json(correction_memory_list(db.state()).value()), Json::array());
  EXPECT_EQ(Json(correction_stable_rules_list(db.state()).value()), Json::array());
  // Deleting a well-formed pair that is not stored is an error, while listing an empty memory is
  // not.
  EXPECT_EQ(correction_memory_delete(db.state(), "a", "b").error(), kDeleteNotFound);
  // Both forms are trimmed before they are stored, as the JSON below shows.
  ASSERT_TRUE(save(" 公式 ", "公司 "));
  // The timestamp comes from the clock, so it is read back from the table. Comparing the whole
  // object also fails on an added or missing field.
  EXPECT_EQ(Json(correction_memory_list(db.state()).value())[0],
            Json::parse(R"({"wrong":"公式","right":"公司","hitCount":1,"acceptedAsRule":false,"updatedAtMs":)" +
                        text("SELECT updated_at_ms FROM correction_memory") + R"(,"isStable":false})"));
}

TEST_F(CorrectionMemory, ThirdManualSaveAddsTheRightFormToTheGlossaryOnce) {
  // Repeating a pair raises the count on its one row: 1, 2, 3. The third save triggers the
  // glossary addition.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(save("公式", "公司"));
  EXPECT_EQ(memory(), "公式>公司:3");
  // Aliases and domain stay empty, the note explains where the term came from, and the final 1 is
  // the hotword flag.
  EXPECT_EQ(glossary(), "公司///纠错记忆 3 次命中后自动加入/1");
  // The fourth save still counts but must not add a second term.
  ASSERT_TRUE(save("公式", "公司"));
  EXPECT_EQ(memory(), "公式>公司:4");
  EXPECT_EQ(glossary(), "公司///纠错记忆 3 次命中后自动加入/1");
  EXPECT_TRUE(Json(correction_memory_list(db.state()).value())[0]["isStable"]);
}

TEST_F(CorrectionMemory, AutomaticAdditionLeavesKnownAndRefusedFormsAlone) {
  // The alias under test stands after a full-width semicolon, so it is only found if the list is
  // split there.
  db.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES ('北京大学', '北大；清华', 1)");
  // This pair makes 在 a known wrong form, which the third case then offers as a right form.
  db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) "
         "VALUES ('在', '再', 1, 1)");
  struct Case {
    const char* wrong;
    const char* right;
  } cases[] = {
      {"清化", "清华"},      // already an alias
      {"北京打学", "北京大学"},  // already a term
      {"载", "在"},          // the right form is another pair's wrong form
      {"iphone", "iPhone"},  // its own wrong form under case folding
  };
  // Three saves bring each pair to the threshold, so only the refusal rules can keep the glossary
  // unchanged.
  for (const auto& c : cases)
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(save(c.wrong, c.right)) << c.wrong;
  EXPECT_EQ(glossary(), "北京大学/北大；清华///1");
  // Refusal affects the glossary alone: the four pairs still reach three hits. The seeded pair
  // keeps its default count and is not among them.
  EXPECT_EQ(text("SELECT count(*) FROM correction_memory WHERE hit_count = 3"), "4");
}

TEST_F(CorrectionMemory, SaveEditsAcceptsAndRefusesInvalidPairs) {
  ASSERT_TRUE(save("甲", "乙"));
  ASSERT_TRUE(save("甲", "乙"));
  // The edit removes 甲>乙, matched after trimming, and the new pair starts at 1 instead of
  // inheriting the two hits.
  ASSERT_TRUE(save("甲", "丙", false, " 甲 ", "乙"));
  EXPECT_EQ(memory(), "甲>丙:1");
  // The count going from 1 to 2 proves the row survived; deleting and inserting it again would
  // have left 1.
  ASSERT_TRUE(save("甲", "丙", true, "甲", "丙"));  // same pair: nothing deleted
  EXPECT_EQ(memory(), "甲>丙:2:A");
  ASSERT_TRUE(save("甲", "丙", false));  // acceptance is never withdrawn
  EXPECT_EQ(memory(), "甲>丙:3:A");
  // An empty wrong form, a blank right form, and two forms that become equal once trimmed.
  for (auto [w, r] : {std::pair{"", "x"}, std::pair{"x", " "}, std::pair{" 同", "同 "}})
    EXPECT_EQ(save(w, r).error(), kSaveInvalidPair);

  // Accepting an unknown pair creates it with one hit, after trimming.
  ASSERT_TRUE(correction_accept_rule(db.state(), " 新 ", "旧"));
  // Accepting a stored pair leaves its count at 3, so acceptance is not counted as a hit.
  ASSERT_TRUE(correction_accept_rule(db.state(), "甲", "丙"));
  EXPECT_EQ(memory(), "甲>丙:3:A 新>旧:1:A");
  EXPECT_EQ(correction_accept_rule(db.state(), "同", " 同").error(), learn::kInvalidRulePair);

  // A form that is blank after trimming gets its own error, distinct from the one for a pair that
  // is not stored.
  EXPECT_EQ(correction_memory_delete(db.state(), " ", "x").error(), kDeleteNoPair);
  ASSERT_TRUE(correction_memory_delete(db.state(), " 新", "旧 "));
  EXPECT_EQ(memory(), "甲>丙:3:A");
}

TEST_F(CorrectionMemory, StableRulesLongestWrongFormFirst) {
  // A pair qualifies with three hits or by acceptance. 两次 has two hits and is left out, 接受 gets in
  // with one because it is accepted, and 同 is dropped despite both since its two forms are equal.
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('北京', '北平', 9, 0, 1, 1), ('北京大学', '北大', 3, 0, 1, 1), "
         "('两次', '二次', 2, 0, 1, 1), ('接受', '接收', 1, 1, 1, 1), ('同', '同', 5, 1, 1, 1), "
         "('多', '少', 4, 0, 1, 2)");
  // Length decides first: 4, 2, 2, 1 characters. If rules are applied in this order, 北京 cannot
  // rewrite part of 北京大学 before the longer rule is tried. Within the same length, the accepted
  // rule with one hit comes before the unaccepted one with nine.
  EXPECT_EQ(Json(correction_stable_rules_list(db.state()).value()),
            Json::parse(R"([{"wrong":"北京大学","right":"北大","hitCount":3,"acceptedAsRule":false},
                            {"wrong":"接受","right":"接收","hitCount":1,"acceptedAsRule":true},
                            {"wrong":"北京","right":"北平","hitCount":9,"acceptedAsRule":false},
                            {"wrong":"多","right":"少","hitCount":4,"acceptedAsRule":false}])"));
}

TEST(CorrectionSavePayload, ObjectOrArray) {
  // Objects ignore unknown keys and may omit the replace fields or set them to null. Arrays are
  // positional and need all five elements, even when the last ones are null.
  struct Case {
    const char* json;
    std::string expected;
  } cases[] = {
      {R"({"wrong":"a","right":"b","acceptedAsRule":true,"extra":1})", "a|b|1|-|-"},
      {R"({"wrong":"a","right":"b","acceptedAsRule":false,"replaceWrong":null,"replaceRight":"c"})", "a|b|0|-|c"},
      {R"(["a","b",true,"x",null])", "a|b|1|x|-"},
      {R"({"wrong":"a","right":"b"})", "missing field `acceptedAsRule`"},
      {R"({"wrong":"a","right":1,"acceptedAsRule":true})", "invalid type: integer `1`, expected a string"},
      {R"(["a","b",true])", "invalid length 3, expected struct CorrectionMemorySavePayload with 5 elements"},
  };
  for (const auto& c : cases) {
    auto p = CorrectionMemorySavePayload::from_json(Json::parse(c.json));
    // Success and failure end up in one string, so one comparison covers both. A dash marks an
    // absent optional field.
    std::string got = p ? p->wrong + "|" + p->right + "|" + (p->accepted_as_rule ? "1" : "0") + "|" +
                              p->replace_wrong.value_or("-") + "|" + p->replace_right.value_or("-")
                        : p.error();
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

TEST(CorrectionLearnNoise, StrippedCharacters) {
  // Spaces, tabs and sentence punctuation go, in ASCII and full-width form, including the
  // ideographic and no-break spaces.
  EXPECT_EQ(learn::strip_correction_learn_noise("今天 天气。\t!,.:;?！，：；？、\u3000\u00A0x"), "今天天气x");
  // Quotation marks, hyphens and parentheses are kept.
  EXPECT_EQ(learn::strip_correction_learn_noise("「引号」-(1)"), "「引号」-(1)");
}

// Shares the fixture and its helpers but reports these tests under their own suite name.
class Learning : public CorrectionMemory {};

TEST_F(Learning, ExplicitPairsOfASave) {
  // Two single characters are refused when both are Han, yet 1>一 is learned. The length limit is
  // 32 code points inclusive: 32 digits are stored and 33 are not.
  struct Case {
    const char* name;
    std::string before, after;
    const char* stored;  // "" when not learned
  } cases[] = {
      {"single Han characters", "的", "地", ""},
      {"one side not Han", "1", "一", "1>一:1"},
      {"all ASCII letters", "GPT", "GPT4", ""},
      {"equal after noise removal", "你好，", "你好", ""},
      {"noise removed before storing", "今天 天气。", "今天天汽", "今天天气>今天天汽:1"},
      {"33 code points", std::string(33, '1'), "一", ""},
      {"32 code points", std::string(32, '2'), "一", "22222222222222222222222222222222>一:1"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty table, so its expected string holds at most its own pair.
    db.sql("DELETE FROM correction_memory");
    auto conn = db.conn();
    // Skipping an unsuitable pair is not an error, so the call must succeed in the refused cases
    // too.
    ASSERT_TRUE(learn::upsert_explicit_correction_pairs(*conn, {{c.before, c.after}}, 5)) << c.name;
    EXPECT_EQ(memory(), c.stored) << c.name;
  }
}

TEST_F(Learning, InferredPairsCountOncePerSaveAndNeverCreatePairs) {
  // The update times set the recency order: two pairs at 100, the 200 fillers at 50, then 旧错 at 1,
  // which lands in place 203.
  db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) VALUES "
         "('公式', '公司', 1, 100), ('AB', 'ABC', 1, 100), ('旧错', '旧对', 1, 1)");
  for (int i = 0; i < 200; ++i)  // push the oldest pair out of the 200 most recent
    db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) VALUES (?1, ?2, 1, 50)",
           "w" + std::to_string(i), "r" + std::to_string(i));
  std::vector<storage::types::SegmentDto> saved(5);
  // The padded and the empty uid are deliberate edge cases; the baseline below has the keys "d"
  // and "" for them.
  const char* uids[] = {"a", "b", "c", " d ", ""};
  const char* texts[] = {"我们使用公司模型", "公司", "公司的公式", "ABC", "公司"};
  for (int i = 0; i < 5; ++i) {
    saved[i].uid = uids[i];
    saved[i].text = texts[i];
  }
  std::unordered_map<std::string, std::string> baseline = {
      {"a", "我们使用公式模型"}, {"b", "公式"}, {"c", "公式"}, {"d", "AB"}, {"", "公式"}};
  auto conn = db.conn();
  ASSERT_TRUE(learn::learn_inferred_pairs_from_segment_save(*conn, baseline, saved, 7));
  // Segments a and b both turn 公式 into 公司, yet the count rises only from 1 to 2. The 7 is the time
  // passed to the call.
  EXPECT_EQ(text("SELECT hit_count || ':' || updated_at_ms FROM correction_memory WHERE before_text = '公式'"), "2:7");
  EXPECT_EQ(text("SELECT hit_count FROM correction_memory WHERE before_text = 'AB'"), "1");
  // Not among the 200 most recently updated.
  saved[0].text = "旧对";
  ASSERT_TRUE(learn::learn_inferred_pairs_from_segment_save(*conn, {{"a", "旧错"}}, saved, 8));
  EXPECT_EQ(text("SELECT hit_count FROM correction_memory WHERE before_text = '旧错'"), "1");
  // Segments left out of the baseline learn nothing (a save sends only the changed ones).
  EXPECT_EQ(text("SELECT hit_count || ':' || updated_at_ms FROM correction_memory WHERE before_text = '公式'"), "2:7");
  // The 3 seeded pairs plus 200 fillers: neither call added a row.
  EXPECT_EQ(text("SELECT count(*) FROM correction_memory"), "203");
}

}  // namespace
}  // namespace kerno::glossary::correction::memory_cmd
