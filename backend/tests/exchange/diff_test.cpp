// The character diff of the polish's tracked changes: edit scripts, pieces, the line rules and
// the hunk filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/polish_track/diff.hpp"
#include "utils/text.hpp"

namespace kerno::testing {
namespace {

using namespace exchange::polish_track::diff;
using P = DiffPiece;

P same(const char* t) { return {EditOp::Same, t}; }
P del(const char* t) { return {EditOp::Del, t}; }
P ins(const char* t) { return {EditOp::Ins, t}; }

// Joins the text of the pieces except one kind. Skipping Del gives the line after the change, and
// skipping Ins gives the line before it.
std::string joined(const PieceList& pieces, EditOp skipped) {
  std::string out;
  for (const P& p : pieces)
    if (p.kind != skipped) out += p.text;
  return out;
}

std::size_t count(const std::vector<EditOp>& ops, EditOp op) {
  return static_cast<std::size_t>(std::ranges::count(ops, op));
}

TEST(PolishDiff, CharacterPieces) {
  struct Case {
    const char* before;
    const char* after;
    PieceList expected;
  };
  // Equal texts give an empty list, not one Same piece. In a replacement the deletion comes before
  // the insertion, and when a run shrinks, the surplus is deleted at its front: of three "嗯" the
  // first two go and the last stays.
  const Case cases[] = {
      {"abc", "abd", {same("ab"), del("c"), ins("d")}},
      {"x", "y", {del("x"), ins("y")}},
      {"same", "same", {}},
      {"", "新", {ins("新")}},
      {"旧", "", {del("旧")}},
      {"嗯嗯嗯好的", "嗯好的", {del("嗯嗯"), same("嗯好的")}},
      {"好的，谢谢", "好的。谢谢", {same("好的"), del("，"), ins("。"), same("谢谢")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(diff_pieces_char(c.before, c.after), c.expected);
  }
}

TEST(PolishDiff, LcsTableUpToTheCellLimitThenPrefixAndSuffix) {
  // "xa" x 1000 against 1000 "a" and a tail of "y": the table keeps every "a", the fallback none.
  std::u32string before;
  // 2,000 characters, with 1,000 "x" and 1,000 "a" taking turns.
  for (int i = 0; i < 1000; ++i) before += U"xa";
  const std::u32string as(1000, U'a');
  const auto table = diff_edit_ops(before, as + std::u32string(250, U'y'));  // 2,000 x 1,250 cells
  // The table finds the best alignment: the 1,000 "a" match, the "x" between them are deleted and
  // the 250 "y" are inserted. 2,000 x 1,250 is 2,500,000 cells, which still gets the table.
  EXPECT_EQ(count(table, EditOp::Same), 1000u);
  EXPECT_EQ(count(table, EditOp::Del), 1000u);
  EXPECT_EQ(count(table, EditOp::Ins), 250u);

  // 2,000 x 1,251 is 2,502,000 cells. The texts begin with "x" and "a" and end with "a" and "y",
  // so no common prefix or suffix exists and everything is replaced: 2,000 deletions, then 1,000 +
  // 251 = 1,251 insertions.
  const auto fallback = diff_edit_ops(before, as + std::u32string(251, U'y'));  // one cell row over
  EXPECT_EQ(count(fallback, EditOp::Same), 0u);
  EXPECT_EQ(fallback.front(), EditOp::Del);
  EXPECT_EQ(count(fallback, EditOp::Del), 2000u);
  EXPECT_EQ(count(fallback, EditOp::Ins), 1251u);

  // 2,500,001 x 1: common prefix and suffix kept, one deleted and one inserted stretch between.
  std::string long_before = "p" + std::string(2'500'001 - 2, 'a') + "s";
  // Only the "p" and the "s" are common, so the 2,499,999 "a" between them form one deleted piece,
  // followed by the "X".
  const PieceList pieces = diff_pieces_char(long_before, "pXs");
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], same("p"));
  EXPECT_EQ(pieces[1].kind, EditOp::Del);
  EXPECT_EQ(pieces[1].text.size(), 2'499'999u);
  EXPECT_EQ(pieces[2], ins("X"));
  EXPECT_EQ(pieces[3], same("s"));
  // Prefix and suffix never overlap.
  const auto overlapping = diff_edit_ops(std::u32string(2'500'001, U'a'), U"a");
  // The single "a" matches both the start and the end of the long text but may be used once: 1
  // Same and 2,500,000 Del make 2,500,001 operations. The Same comes first, so the prefix takes it
  // before the suffix is measured.
  EXPECT_EQ(overlapping.size(), 2'500'001u);
  EXPECT_EQ(overlapping.front(), EditOp::Same);
  EXPECT_EQ(count(overlapping, EditOp::Del), 2'500'000u);
}

TEST(PolishDiff, LineRules) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    PieceList expected;
  };
  const std::string core42(42, 'k');
  // The distance adds deletions and insertions, so "cd" replaced by "XY" counts 2 + 2 = 4 and is
  // still marked in full.
  const Case cases[] = {
      {"unchanged", "原样", "原样", {}},
      {"stutter clean-up, character by character", "嗯嗯嗯好的", "嗯好的", {del("嗯嗯"), same("嗯好的")}},
      {"a run of two is no stutter, but a small change", "嗯嗯好的", "嗯好的", {del("嗯"), same("嗯好的")}},
      {"punctuation only", "好的，谢谢", "好的。谢谢", {same("好的"), del("，"), ins("。"), same("谢谢")}},
      {"distance 4 is small", "abcdefgh", "abXYefgh", {same("ab"), del("cd"), ins("XY"), same("efgh")}},
      // Heavily rewritten: the 11-character hunk shows only its new text, the short one stays marked.
      {"large change filtered", "今天天气很好我们去公园散步吧，好", "明日或许下雨大家留在家中读书吧。好",
       {same("明日或许下雨大家留在家中读书吧"), del("，"), ins("。"), same("好")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PieceList pieces = line_pair_pieces(c.before, c.after);
    EXPECT_EQ(pieces, c.expected);
    // Whatever the rules choose to mark, the pieces without the deletions must spell the new line
    // exactly. An unchanged line has no pieces to join, so it is left out of this check.
    if (!pieces.empty()) EXPECT_EQ(joined(pieces, EditOp::Del), c.after);
  }
}

TEST(PolishDiff, HunkFilter) {
  struct Case {
    const char* name;
    PieceList full;
    PieceList expected;
  };
  // A lone deletion or insertion is marked up to two ordinary characters; at three, the deletion
  // vanishes and the insertion becomes plain, while three punctuation characters stay marked. For
  // replacements, "ab" to "ac" (2 + 2) is marked, but 5 + 5 and 5 + 6 characters show only the new
  // text. Text that turns plain merges with its Same neighbours, so "AB", "xyz" and "CD" become
  // one piece.
  const Case cases[] = {
      {"three ordinary characters deleted vanish", {same("AB"), del("abc"), same("CD")}, {same("ABCD")}},
      {"three punctuation characters deleted are marked", {same("AB"), del("，。！"), same("CD")},
       {same("AB"), del("，。！"), same("CD")}},
      {"two ordinary characters deleted are marked", {same("AB"), del("ab"), same("CD")},
       {same("AB"), del("ab"), same("CD")}},
      {"three ordinary characters inserted are plain", {same("AB"), ins("xyz"), same("CD")}, {same("ABxyzCD")}},
      {"three punctuation characters inserted are marked", {same("AB"), ins("，。！")}, {same("AB"), ins("，。！")}},
      {"two characters inserted are marked", {ins("xy"), same("CD")}, {ins("xy"), same("CD")}},
      {"eleven characters show the new text unmarked", {del("abcde"), ins("fghijk")}, {same("fghijk")}},
      {"a stutter hunk is marked", {del("嗯嗯嗯"), ins("嗯")}, {del("嗯嗯嗯"), ins("嗯")}},
      {"a small replacement is marked", {same("A"), del("ab"), ins("ac")}, {same("A"), del("ab"), ins("ac")}},
      {"a large replacement is plain", {same("A"), del("abcde"), ins("vwxyz")}, {same("Avwxyz")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PieceList filtered = filter_revision_hunks(c.full);
    EXPECT_EQ(filtered, c.expected);
    // The filter may drop deleted text or the marks on inserted text, but it must not change the
    // text after the edit.
    EXPECT_EQ(joined(filtered, EditOp::Del), joined(c.full, EditOp::Del));
  }
}

TEST(PolishDiff, ClassesDistanceAndStutter) {
  // The first eight characters are the first and last of the four ASCII punctuation ranges, so a
  // bound that is off by one shows here.
  for (char32_t c : {U'!', U'/', U':', U'@', U'[', U'`', U'{', U'~', U'·', U'—', U'…', U'、', U'。', U'《', U'』',
                     U'！', U'（', U'）', U'，', U'：', U'；', U'？'})
    EXPECT_TRUE(is_punctuation_char(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'“', U'”', U'‘', U'’', U'【', U'】', U'～', U'a', U'0', U'中', U' '})
    EXPECT_FALSE(is_punctuation_char(c)) << static_cast<std::uint32_t>(c);
  // The colon, the full stop and both kinds of space go. The curly quotes stay, as they are not in
  // the punctuation class checked above.
  EXPECT_EQ(strip_for_punct_compare(" 他说：“好”。\u3000"), "他说“好”");

  struct Distance {
    const char* a;
    const char* b;
    std::size_t distance, core;
  };
  // Both sides are stripped before they are compared, and the core is the longer stripped length,
  // but at least 1. "a，b" and "a b" both become "ab", hence 0 and 2. In the last row the left side
  // keeps its quotes (3 characters) and the right side shrinks to one, hence 2 and 3.
  const Distance distances[] = {
      {"abc", "abd", 2, 3},  // a replaced character counts 2
      {"a，b", "a b", 0, 2}, {"", "", 0, 1}, {"“好”", "「好」", 2, 3},  // curly quotes count
  };
  for (const Distance& d : distances) {
    SCOPED_TRACE(d.a);
    EXPECT_EQ(han_core_edit_distance(d.a, d.b), std::make_pair(d.distance, d.core));
  }
  // A change is large only when the distance exceeds 4 and its share of the core is big enough. 4
  // of 10 stays small despite being 40%; 5 of 42 is 11.9% and small, while 5 of 41 is 12.2% and
  // large.
  EXPECT_FALSE(is_large_change(4, 10));
  EXPECT_FALSE(is_large_change(5, 42));
  EXPECT_TRUE(is_large_change(5, 41));
  EXPECT_FALSE(is_large_change(0, 1));

  // A clean-up needs a run of three or more equal characters shrinking to one, and several runs
  // may shrink together. Two empty texts pass, but text appearing from nothing does not.
  EXPECT_TRUE(is_oral_stutter_cleanup("嗯嗯嗯好的", "嗯好的"));
  EXPECT_FALSE(is_oral_stutter_cleanup("嗯嗯好的", "嗯好的"));
  EXPECT_TRUE(is_oral_stutter_cleanup("啊啊啊啊对对对", "啊对"));
  EXPECT_TRUE(is_oral_stutter_cleanup("", ""));
  EXPECT_FALSE(is_oral_stutter_cleanup("", "x"));
}

TEST(PolishDiff, BeforeLines) {
  // When the separator \x1e is present, only it splits: the newline inside "二\n行" survives. Each
  // part is trimmed, and the empty ones between adjacent separators are dropped.
  EXPECT_EQ(before_lines_from_joined("一\x1e 二\n行 \x1e\x1e\x1e 三 "),
            (std::vector<std::string>{"一", "二\n行", "三"}));
  // Without a separator the text splits at line breaks, with \r\n, \r and \n all accepted, and
  // blank lines are dropped.
  EXPECT_EQ(before_lines_from_joined("a\r\nb\rc\n\n  \n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(before_lines_from_joined("").empty());
}

}  // namespace
}  // namespace kerno::testing
