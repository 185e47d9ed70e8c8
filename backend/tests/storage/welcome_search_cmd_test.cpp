// Library search by file and project fields, and by segment text with snippets.
#include <gtest/gtest.h>

#include "storage/welcome_search_cmd.hpp"
#include "support/library_fixture.hpp"

namespace kerno::storage::welcome_search_cmd {
namespace {

using testing::Library;

// Repeats a string and not a char, because the full-width letter used below takes three bytes in
// UTF-8.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The outer percent signs are the wildcards for "anywhere in the text"; those typed by the user
// are escaped. The backslash is the escape character, so it has to be doubled as well.
TEST(WelcomeSearch, LikePatternEscapesWildcards) {
  EXPECT_EQ(like_pattern("50%"), "%50\\%%");
  EXPECT_EQ(like_pattern("a_b\\c"), "%a\\_b\\\\c%");
}

TEST(WelcomeSearch, SnippetKeeps24CharactersAroundTheFirstMatch) {
  // Overwrites three characters instead of inserting them, so the text keeps its length of 100.
  auto at = [&](std::size_t pos, const std::string& text = std::string(100, 'x')) {
    std::string t = text;
    t.replace(pos, 3, "HIT");
    return t;
  };
  // Start and end are positions in the whole text, not in the snippet: the match at 30 reports 30
  // to 33 although its snippet begins at 6. At 24 the snippet begins exactly at 0, so it has no
  // leading ellipsis. Positions count characters, not bytes: five Chinese characters precede the
  // match at 5, which would be byte 15.
  struct Case {
    std::string text, query, snippet;
    std::size_t start, end;
  } cases[] = {
      {at(10), "hit", repeat("x", 10) + "HIT" + repeat("x", 24) + "…", 10, 13},
      {at(30), "Hit", "…" + repeat("x", 24) + "HIT" + repeat("x", 24) + "…", 30, 33},
      {at(24), "hit", repeat("x", 24) + "HIT" + repeat("x", 24) + "…", 24, 27},
      {"短文本里有目标词。", "目标", "短文本里有目标词。", 5, 7},
      {"HIT once, hit twice", "hit", "HIT once, hit twice", 0, 3},
      // Full-width letters match only themselves; an unmatched text gives its first 48 characters.
      {repeat("Ａ", 60), "a", repeat("Ａ", 48), 0, 0},
  };
  // A text without a match reports the empty range 0 to 0, and its cut-off snippet carries no
  // ellipsis.
  for (const auto& c : cases) {
    Snippet s = content_snippet(c.text, c.query);
    EXPECT_EQ(s.text, c.snippet) << c.text;
    EXPECT_EQ(s.char_start, c.start) << c.text;
    EXPECT_EQ(s.char_end, c.end) << c.text;
  }
}

// The file names come in pairs that differ only where a wildcard could match. Unescaped, "50%"
// would also find "500 mark", and "my_" would also find "myXreview".
TEST(WelcomeSearch, FilesMatchLiterallyAndReportTheFirstField) {
  Library lib;
  std::string p = lib.project("Budget review", 1);
  std::string q = lib.project("Interviews", 1);
  lib.sql("UPDATE projects SET narrator = 'Ann Review' WHERE id = ?1", q);
  std::string a = lib.file(p, "50% mark");
  std::string b = lib.file(p, "500 mark");
  std::string c = lib.file(q, "my_review");
  std::string d = lib.file(q, "myXreview");
  // Gives the files the times 4, 3, 2 and 1, which fixes the expected order of the hits.
  lib.sql("UPDATE files SET updated_at_ms = CASE id WHEN ?1 THEN 4 WHEN ?2 THEN 3 WHEN ?3 THEN 2 ELSE 1 END", a, b, c);

  // Joins each hit's file name and matched field, so one comparison checks which files are found,
  // in what order and through which field.
  auto names = [&](const std::string& query, std::optional<std::uint32_t> limit = std::nullopt) {
    auto hits = welcome_search_files(lib.state(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    std::vector<std::string> out;
    for (const auto& h : *hits) out.push_back(h.file_name + ":" + h.matched_field);
    return out;
  };
  EXPECT_EQ(names("50%"), std::vector<std::string>{"50% mark:file_name"});
  EXPECT_EQ(names(" my_ "), std::vector<std::string>{"my_review:file_name"});
  // Hits are ordered by update time and not by field, so the two project-name matches come first.
  // The last two files match by name and also through the narrator "Ann Review", but only the file
  // name is reported.
  EXPECT_EQ(names("REVIEW"), (std::vector<std::string>{"50% mark:project_name", "500 mark:project_name",
                                                        "my_review:file_name", "myXreview:file_name"}));
  EXPECT_EQ(names("ann"), (std::vector<std::string>{"my_review:narrator", "myXreview:narrator"}));
  EXPECT_EQ(names("review", 1).size(), 1u);
  // A query of blanks finds nothing, although an empty pattern would match every name.
  EXPECT_TRUE(names("   ").empty());
}

TEST(WelcomeSearch, ContentHitsComeNewestFileFirstInIndexOrder) {
  Library lib;
  std::string p = lib.project("P");
  std::string older = lib.file(p, "older"), newer = lib.file(p, "newer");
  // The newer file's 50 matches fill the default limit of 40 by themselves, so not one hit may
  // come from the older file.
  lib.segments(older, std::vector<std::string>(10, "needle in older"));
  lib.segments(newer, std::vector<std::string>(50, "a needle, another needle"));
  lib.segments(lib.file(p, "none"), {"nothing here", "50% off"});
  lib.sql("UPDATE files SET updated_at_ms = 5 WHERE id = ?1", newer);

  auto hits = welcome_search_content(lib.state(), "NEEDLE", std::nullopt);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 40u);
  for (std::size_t i = 0; i < hits->size(); ++i) {
    EXPECT_EQ((*hits)[i].file_id, newer);
    EXPECT_EQ((*hits)[i].segment_idx, static_cast<std::int64_t>(i));
  }
  // The first "needle" in the text spans characters 2 to 8, and that is the range reported. The
  // second one in the same segment adds no hit, as the total of 60 segments below confirms.
  Json first = hits->front();
  EXPECT_EQ(first.dump(), Json({{"project_id", p},
                                {"project_name", "P"},
                                {"file_id", newer},
                                {"file_name", "newer"},
                                {"segment_idx", 0},
                                {"start_sec", 0.0},
                                {"end_sec", 1.0},
                                {"snippet", "a needle, another needle"},
                                {"char_start", 2},
                                {"char_end", 8}})
                              .dump());
  EXPECT_EQ(welcome_search_content(lib.state(), "needle", 100)->size(), 60u);
  // The percent sign is ordinary text in a query, and "50% off" is the one segment containing
  // "0%".
  EXPECT_EQ(welcome_search_content(lib.state(), "0%", std::nullopt)->size(), 1u);
}

// File a is newest and the other two share one time, so their segments must interleave by index:
// a1, a3, b0, c1, b2, c3, b4. The "-" fillers keep the hits of b and c on different indexes, which
// leaves no tie in the order.
TEST(WelcomeSearch, ContentOrderEqualsOneSortedQueryAcrossFilesChangedTogether) {
  Library lib;
  std::string p = lib.project("P");
  std::string a = lib.file(p, "a"), b = lib.file(p, "b"), c = lib.file(p, "c");
  lib.segments(a, {"-", "hit a1", "-", "hit a3"});
  lib.segments(b, {"hit b0", "-", "hit b2", "-", "hit b4"});
  lib.segments(c, {"-", "hit c1", "-", "hit c3"});
  lib.sql("UPDATE files SET updated_at_ms = CASE id WHEN ?1 THEN 5 ELSE 3 END", a);

  // The reference result comes from a single statement that sorts all matching segments at once.
  // The connection is held in a local so that it outlives the statement prepared on it.
  auto sorted_query = [&](std::uint32_t limit) {
    auto conn = lib.conn();
    auto stmt = conn->prepare(
        "SELECT s.text FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id "
        "WHERE s.text LIKE '%hit%' ORDER BY f.updated_at_ms DESC, s.idx ASC LIMIT ?1");
    EXPECT_TRUE(stmt && stmt->bind_all(limit));
    std::vector<std::string> texts;
    while (*stmt->step()) texts.push_back(stmt->get_text(0));
    return texts;
  };
  // The limits cut at telling places: none, inside the newest file, inside the interleaved pair,
  // and beyond all seven hits.
  for (std::uint32_t limit : {0u, 1u, 3u, 4u, 6u, 40u}) {
    auto hits = welcome_search_content(lib.state(), "hit", limit);
    ASSERT_TRUE(hits) << hits.error();
    std::vector<std::string> texts;
    // These texts are short enough for the snippet to be the whole text, so they compare directly
    // with the column the query reads.
    for (const auto& h : *hits) texts.push_back(h.snippet);
    EXPECT_EQ(texts, sorted_query(limit)) << limit;
  }
}

}  // namespace
}  // namespace kerno::storage::welcome_search_cmd
