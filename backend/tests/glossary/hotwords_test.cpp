// The hot-word string: tokens of an entry, the guard against known wrong forms, the
// de-duplication across entries, the 12,000-character cap and the preview.
#include <gtest/gtest.h>

#include "glossary/aliases.hpp"
#include "glossary/hotword_guard.hpp"
#include "glossary/hotwords.hpp"
#include "support/db_fixture.hpp"

namespace kerno::glossary::hotwords {
namespace {

using Tokens = std::vector<std::string>;

// n counts copies of s, not bytes: repeat("词", 3) is three characters but nine bytes in UTF-8. The
// cap and preview cases lean on this to tell a count of characters from a count of bytes.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The six separators are the ASCII and full-width comma, the ASCII and full-width semicolon, the
// mark 、 and the line feed. A tab or a slash stays inside its token. Pieces are trimmed, blanks
// vanish, and a repeat that differs only in letter case is dropped, also beyond ASCII, so ÉLAN
// falls to Élan and the first spelling stays. A blank term adds no token of its own.
TEST(HotwordTokens, TermThenDistinctAliasesCutAtTheSixSeparators) {
  struct Case {
    const char* term;
    const char* aliases;
    Tokens tokens;
  } cases[] = {
      {"Foo", "foo,Bar；bar、 ,Baz", {"Foo", "Bar", "Baz"}},
      {" Foo ", "a\tb/c", {"Foo", "a\tb/c"}},
      {"T", "one\r\ntwo\nthree;four，five", {"T", "one", "two", "three", "four", "five"}},
      {"  ", "x, X ,y", {"x", "y"}},
      {"Élan", "élan,ÉLAN,Straße", {"Élan", "Straße"}},
      {"词", "", {"词"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aliases::hotword_tokens_for_entry(c.term, c.aliases), c.tokens) << c.term << "|" << c.aliases;
}

// Tokens are taken in order, and one that no longer fits is passed over instead of ending the
// walk. In the first case 11990 + 1 + 20 is past 12000, so the b token is left out, while 11990 +
// 1 + 9 lands exactly on the cap.
TEST(HotwordJoin, GreedyUnderTheCap) {
  struct Case {
    const char* name;
    Tokens tokens;
    std::string hotwords;
    std::uint64_t included;
    bool truncated;
  } cases[] = {
      {"a later shorter token still fits", {repeat("a", 11990), repeat("b", 20), repeat("c", 9)},
       repeat("a", 11990) + " " + repeat("c", 9), 2, true},
      {"one long token without blanks", {repeat("x", 15000)}, repeat("x", 12000), 1, true},
      {"cut before the last blank past 6000", {repeat("x", 6999) + " " + repeat("y", 8000)}, repeat("x", 6999), 1,
       true},
      {"a blank before 6000 does not cut", {repeat("x", 2999) + " " + repeat("y", 12000)},
       repeat("x", 2999) + " " + repeat("y", 9000), 1, true},
      {"exactly at the cap", {repeat("p", 5999), repeat("q", 6000)}, repeat("p", 5999) + " " + repeat("q", 6000), 2,
       false},
      {"characters, not bytes", {repeat("词", 11000), repeat("字", 999)}, repeat("词", 11000) + " " + repeat("字", 999),
       2, false},
      {"nothing", {}, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto build = join_hotwords_under_cap(c.tokens);
    EXPECT_EQ(build.hotwords, c.hotwords);
    EXPECT_EQ(build.preview.term_count, c.tokens.size());
    EXPECT_EQ(build.preview.included_term_count, c.included);
    // A token that was cut still counts as included, so the single 15000-character token gives one
    // included and none dropped, although truncated is true.
    EXPECT_EQ(build.preview.dropped_term_count, c.tokens.size() - c.included);
    EXPECT_EQ(build.preview.truncated, c.truncated);
    EXPECT_LE(build.preview.submitted_char_count, kHotwordMaxChars);
  }
  auto three = join_hotwords_under_cap({repeat("a", 11990), repeat("b", 20), repeat("c", 9)});
  // The joined count is taken before the cap: each token after the first costs its length plus one
  // blank, so 20 counts as 21 and 9 as 10, which makes 12021. The submitted count covers only what
  // was kept.
  EXPECT_EQ(three.preview.joined_char_count, 11990u + 21 + 10);
  EXPECT_EQ(three.preview.submitted_char_count, 12000u);
}

// The ellipsis comes on top of the 240 characters and appears only when something was cut. The
// joining blank counts too: 120 + 1 + 120 is 241, so the last b gives way.
TEST(HotwordJoin, PreviewIsCutAfter240Characters) {
  EXPECT_EQ(join_hotwords_under_cap({repeat("字", 240)}).preview.preview, repeat("字", 240));
  EXPECT_EQ(join_hotwords_under_cap({repeat("字", 241)}).preview.preview, repeat("字", 240) + "…");
  EXPECT_EQ(join_hotwords_under_cap({repeat("a", 120), repeat("b", 120)}).preview.preview,
            repeat("a", 120) + " " + repeat("b", 119) + "…");
}

class HotwordBuild : public ::testing::Test {
 protected:
  void term(const std::string& term, const std::string& aliases, int enabled, std::int64_t updated) {
    db.sql("INSERT INTO glossary_terms (term, aliases, hotword_enabled, created_at_ms, updated_at_ms) "
           "VALUES (?1, ?2, ?3, 1, ?4)",
           term, aliases, enabled, updated);
  }
  // gtest's ASSERT macros need a void function, so a failed build is raised as an exception, which
  // gtest reports as a failure of the running test.
  GlossaryHotwordsBuild build() {
    auto conn = db.conn();
    auto b = build_glossary_hotwords(*conn);
    if (!b) throw std::runtime_error(b.error());
    return *b;
  }
  testing::DbFixture db;
};

TEST_F(HotwordBuild, EmptyGlossaryGivesAnEmptyStringAndZeroCounters) {
  // The one row is switched off, so it must not show in any counter, not even in
  // enabledEntryCount.
  term("off", "", 0, 1);
  const Json j = build().preview;
  EXPECT_EQ(j, Json::parse(R"({"enabledEntryCount":0,"termCount":0,"includedTermCount":0,"droppedTermCount":0,
      "joinedCharCount":0,"submittedCharCount":0,"maxChars":12000,"truncated":false,"preview":""})"));
  EXPECT_EQ(build().hotwords, "");
}

// The order is Newer (5), also and Same (both 3), then Older (1); Off is newest but disabled.
// Older loses Shared to the SHARED already taken and 公式 to the correction row, whose padding is
// ignored. The five tokens hold 5 + 6 + 4 + 4 + 5 letters, and four blanks bring that to 28.
TEST_F(HotwordBuild, NewestFirstSharedAliasOnceWrongFormsDropped) {
  term("Older", "Shared, 公式", 1, 1);
  term("Newer", "SHARED", 1, 5);
  term("Same", "", 1, 3);
  term("also", "", 1, 3);  // ties go by term, ASCII case ignored
  term("Off", "", 0, 9);
  db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) "
         "VALUES (' 公式 ', '公司', 1, 1)");
  auto b = build();
  EXPECT_EQ(b.hotwords, "Newer SHARED also Same Older");
  EXPECT_EQ(b.preview.enabled_entry_count, 4u);
  EXPECT_EQ(b.preview.term_count, 5u);
  EXPECT_EQ(b.preview.joined_char_count, 28u);
  EXPECT_EQ(b.preview.submitted_char_count, 28u);
  EXPECT_FALSE(b.preview.truncated);
}

TEST_F(HotwordBuild, GuardLooksUpWrongFormsWithoutCase) {
  db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) VALUES "
         "('ÉCOLE', 'school', 1, 1), ('  ', 'blank', 1, 1)");
  auto conn = db.conn();
  auto blocklist = hotword_guard::load_correction_before_text_blocklist(*conn);
  ASSERT_TRUE(blocklist) << blocklist.error();
  // Entries are stored trimmed and lower-cased, and the row with a blank before_text adds nothing.
  // Were it to add an empty entry, a blank token could match it.
  EXPECT_EQ(*blocklist, (hotword_guard::Blocklist{"école"}));
  EXPECT_TRUE(hotword_guard::token_is_correction_before_text(" école ", *blocklist));
  // Only a whole token matches; sharing a beginning with a wrong form is not enough.
  EXPECT_FALSE(hotword_guard::token_is_correction_before_text("écoles", *blocklist));
  EXPECT_FALSE(hotword_guard::token_is_correction_before_text(" ", *blocklist));
  EXPECT_EQ(hotword_guard::suggested_after_text_for_before(*conn, "ÉCOLE"), "school");
  // This lookup does not fold É to é as the blocklist does, so the lower-case spelling finds no
  // suggestion even though the guard would drop it.
  EXPECT_EQ(hotword_guard::suggested_after_text_for_before(*conn, "école"), std::nullopt);
  EXPECT_TRUE(hotword_guard::reject_glossary_correction_before_texts(*conn, "School", "écolier"));
}

}  // namespace
}  // namespace kerno::glossary::hotwords
