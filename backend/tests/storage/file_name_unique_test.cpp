// Library-wide free names.
#include <gtest/gtest.h>

#include "storage/file_name_unique.hpp"
#include "support/db_fixture.hpp"

namespace kerno::storage::file_name_unique {
namespace {

// Pins how a file name is split into stem and extension, and how the first unused variant of a
// wanted name is picked across the whole library. The tests that pick names seed a temporary
// database through DbFixture, then compare the name or the error text that unique_file_name
// returns.
TEST(FileNameUnique, SplitsStemAndExtension) {
  struct Case {
    const char* name;
    const char* stem;
    const char* ext;
  };
  const Case cases[] = {
      {"a.b.mp3", "a.b", ".mp3"}, {".env", ".env", ""},   {".env.local", ".env.local", ""},
      {"notes", "notes", ""},     {"a.", "a", "."},       {"dir/x.y/clip.wav", "clip", ".wav"},
      {"dir.d/notes", "dir.d/notes", ""},
  };
  for (const auto& c : cases) {
    auto [stem, ext] = split_file_stem_ext(c.name);
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
}

TEST(FileNameUnique, PicksTheFirstFreeName) {
  testing::DbFixture db;
  db.add_project("p", "P");
  db.add_project("q", "Q");
  const char* taken[][2] = {{"x.mp3", "p"}, {"y.mp3", "p"}, {"y (2).mp3", "q"}, {"notes", "q"},
                            {".env", "p"},  {"a (2).mp3", "p"}, {"m.wav", "q"}};
  int n = 0;
  for (const auto& t : taken) db.add_file("f" + std::to_string(++n), t[1], t[0], "text", std::nullopt);
  // The file own holds mine.wav, so that name is free when own is excluded and becomes mine
  // (2).wav otherwise. Excluding own does not release m.wav, which another file holds.
  db.add_file("own", "p", "mine.wav", "paired", "projects/p/own.wav");

  struct Case {
    const char* wanted;
    std::optional<std::string_view> exclude;
    std::expected<std::string, std::string> expected;
  };
  // y.mp3 is taken in p and y (2).mp3 in q, so the answer is y (3).mp3. A number already in the
  // wanted name counts as part of the stem, and X.MP3 is free beside x.mp3 because case matters.
  const Case cases[] = {
      {"  free.mp3 \n", std::nullopt, "free.mp3"},
      {"x.mp3", std::nullopt, "x (2).mp3"},
      {"y.mp3", std::nullopt, "y (3).mp3"},
      {"notes", std::nullopt, "notes (2)"},
      {".env", std::nullopt, ".env (2)"},
      {"a (2).mp3", std::nullopt, "a (2) (2).mp3"},
      {"X.MP3", std::nullopt, "X.MP3"},
      {"mine.wav", "own", "mine.wav"},
      {"mine.wav", std::nullopt, "mine (2).wav"},
      {"m.wav", "own", "m (2).wav"},
      {" \t ", std::nullopt, std::unexpected(std::string(kEmptyName))},
  };
  auto conn = db.conn();
  for (const auto& c : cases) {
    EXPECT_EQ(unique_file_name(*conn, c.wanted, c.exclude), c.expected) << c.wanted;
  }
}

TEST(FileNameUnique, GivesUpAfterNumber9999) {
  testing::DbFixture db;
  db.add_project("p", "P");
  // Row 1 takes the bare k.txt and rows 2 to 9999 take k (2).txt to k (9999).txt.
  db.sql("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
         "SELECT 'f' || i, 'p', CASE i WHEN 1 THEN 'k.txt' ELSE 'k (' || i || ').txt' END, 'text', 1, 1 FROM n");
  auto conn = db.conn();
  EXPECT_EQ(unique_file_name(*conn, "k.txt", std::nullopt), std::unexpected(std::string(kNoFreeName)));
  // Freeing the last number shows that the limit is inclusive.
  db.sql("DELETE FROM files WHERE name = 'k (9999).txt'");
  EXPECT_EQ(unique_file_name(*conn, "k.txt", std::nullopt), "k (9999).txt");
}

}  // namespace
}  // namespace kerno::storage::file_name_unique
