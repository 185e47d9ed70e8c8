// Which files the asset protocol serves, and byte ranges.
#include <gtest/gtest.h>

#include "base/asset_access.hpp"
#include "bridge/asset_protocol.hpp"
#include "support/test_support.hpp"

namespace kerno::bridge::asset_protocol {
namespace {

namespace fs = std::filesystem;
using base::asset_access::AssetScope;
using base::asset_access::scope;
using testing::TempDir;
using testing::write_file;

// Parses each header against a body of 1000 bytes, so the last valid offset is 999 and both ends
// of a range are inclusive. The three outcomes differ: Satisfiable carries a range, Unsatisfiable
// is a well-formed range that holds no byte of the body, and None is a header that yields no range
// at all.
TEST(AssetRange, ParsesSingleRanges) {
  struct Case {
    const char* header;
    RangeStatus status;
    std::uint64_t first, last;
  };
  // An open or oversized end is cut to 999. A suffix counts from the end: -100 gives 1000 - 100 =
  // 900 to 999, and -5000 is held at 0. A start of 1000 is one past the last byte, hence
  // Unsatisfiable, while the backward 5-4 is None. In a list the first range decides alone:
  // 2000-2001,0-1 fails although its second range would fit.
  const Case cases[] = {
      {"bytes=0-99", RangeStatus::Satisfiable, 0, 99},
      {"bytes=10-", RangeStatus::Satisfiable, 10, 999},
      {"bytes=-100", RangeStatus::Satisfiable, 900, 999},
      {"bytes=-5000", RangeStatus::Satisfiable, 0, 999},
      {"bytes=990-5000", RangeStatus::Satisfiable, 990, 999},
      {"bytes=1000-", RangeStatus::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeStatus::Unsatisfiable, 0, 0},
      {"bytes=5-4", RangeStatus::None, 0, 0},
      {"bytes=0-1,5-6", RangeStatus::Satisfiable, 0, 1},  // several ranges: the first
      {"bytes=-10, 0-1", RangeStatus::Satisfiable, 990, 999},
      {"bytes=2000-2001,0-1", RangeStatus::Unsatisfiable, 0, 0},
      {"items=0-1", RangeStatus::None, 0, 0},
      {"bytes=a-b", RangeStatus::None, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto r = parse_range(c.header, 1000);
    EXPECT_EQ(r.status, c.status);
    // The zeros in the other rows only fill the struct; the range is compared for Satisfiable
    // alone.
    if (c.status == RangeStatus::Satisfiable) {
      EXPECT_EQ(r.range.first, c.first);
      EXPECT_EQ(r.range.last, c.last);
    }
  }
}

// Builds one data directory with files that differ in place, name or link target, allows the tree
// plus one file outside it, then asks for each path. Every refused file is really written, so a
// refusal there can't come from a missing file.
TEST(AssetScope, ServesMediaAndRefusesEverythingElse) {
  TempDir dir;
  fs::path root = dir.path() / "data";
  fs::path media = root / "projects" / "p1" / "f1.wav";
  write_file(media, std::string(1000, 'a'));
  write_file(root / "projects" / "p1" / "peaks" / "f1.dat", "peaks");
  write_file(root / "projects" / ".hidden.wav", "dot");
  write_file(root / "secrets" / "x", "key");
  write_file(root / "projects" / "secrets" / "y", "key");
  write_file(root / "projects" / "copy.sqlite3", "db");
  write_file(root / "kerno.sqlite3", "db");
  write_file(root / "logs" / "desktop.log", "log");
  write_file(dir.path() / "outside.wav", "x");
  write_file(dir.path() / "single" / "chosen.mp3", "x");
  // Both links sit among served files, so only their targets can get them refused: the first leads
  // out of the root, the second stays inside it but ends in secrets.
  fs::create_symlink(dir.path() / "outside.wav", root / "projects" / "p1" / "link.wav");
  fs::create_symlink(root / "secrets" / "x", root / "projects" / "p1" / "secret-link");

  // This local object hides the imported scope() function, so what the test allows stays within
  // the test.
  AssetScope scope;
  ASSERT_TRUE(scope.allow_media_tree(root));
  scope.allow_file(dir.path() / "single" / "chosen.mp3");
  struct Case {
    fs::path path;
    bool served;
  };
  // Place and name both count: secrets is refused even below projects, and a database is refused
  // even beside media. A leading dot does no harm, and a path with .. is served when it ends at a
  // served file. A directory and a relative path are refused.
  const Case cases[] = {
      {media, true},
      {root / "projects" / "p1" / "peaks" / "f1.dat", true},
      {root / "projects" / ".hidden.wav", true},
      {root / "projects" / "p1" / ".." / "p1" / "f1.wav", true},
      {dir.path() / "single" / "chosen.mp3", true},
      {root / "secrets" / "x", false},
      {root / "projects" / "secrets" / "y", false},
      {root / "projects" / "copy.sqlite3", false},
      {root / "kerno.sqlite3", false},
      {root / "logs" / "desktop.log", false},
      {dir.path() / "outside.wav", false},
      {root / "projects" / "p1" / "link.wav", false},
      {root / "projects" / "p1" / "secret-link", false},
      {root / "projects" / "p1", false},
      {fs::path("projects/p1/f1.wav"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(scope.resolve(c.path).has_value(), c.served);
  }
}

TEST(AssetScope, SingleFilesObeyTheRefusalsOfTheirRoot) {
  TempDir dir;
  fs::path root = dir.path() / "data";
  fs::path base = dir.path() / "media";
  // Every file has a harmless .wav name, so within a root only its directory can get it refused.
  // The second root repeats the logs case to show that each root applies its own refusals.
  const fs::path single[] = {root / "secrets" / "key.wav", root / "logs" / "trace.wav", root / "prefs" / "p.wav",
                             base / "logs" / "b.wav", root / "elsewhere" / "fine.wav", dir.path() / "logs" / "free.wav"};
  AssetScope scope;
  ASSERT_TRUE(scope.allow_media_tree(root));
  ASSERT_TRUE(scope.allow_media_tree(base));
  // Each file is allowed by name after both trees are in place; the refusals below therefore win
  // over an explicit allowance.
  for (const auto& file : single) {
    write_file(file, "x");
    scope.allow_file(file);
  }
  struct Case {
    fs::path path;
    bool served;
  };
  const Case cases[] = {
      {root / "secrets" / "key.wav", false},
      {root / "logs" / "trace.wav", false},
      {root / "prefs" / "p.wav", false},
      {base / "logs" / "b.wav", false},
      {root / "elsewhere" / "fine.wav", true},
      // Outside every root only the file name counts.
      {dir.path() / "logs" / "free.wav", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(scope.resolve(c.path).has_value(), c.served);
  }
}

TEST(AssetScope, AProjectsLinkOutOfItsRootOpensNothing) {
  TempDir dir;
  fs::path outside = dir.path() / "etc";
  write_file(outside / "shadow", "root:*");
  write_file(dir.path() / "inside" / "projects" / "p" / "a.wav", "a");
  fs::path linked = dir.path() / "linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(outside, linked / "projects");
  fs::path swapped = dir.path() / "swapped";
  write_file(swapped / "projects" / "p" / "b.wav", "b");

  AssetScope scope;
  EXPECT_FALSE(scope.allow_media_tree(linked)) << "a link out of the root is refused when allowed";
  EXPECT_FALSE(scope.resolve(linked / "projects" / "shadow").has_value());
  ASSERT_TRUE(scope.allow_media_tree(swapped));
  // Served once before the swap, so the refusal that follows is due to the link and not to a tree
  // that never worked.
  ASSERT_TRUE(scope.resolve(swapped / "projects" / "p" / "b.wav").has_value());
  // Swapped for a link after it was allowed: checked again on every request.
  fs::remove_all(swapped / "projects");
  fs::create_directory_symlink(outside, swapped / "projects");
  EXPECT_FALSE(scope.resolve(swapped / "projects" / "shadow").has_value());
  // A whole root that is a link is fine: its tree still lies inside what it resolves to.
  fs::path root_link = dir.path() / "root-link";
  fs::create_directory_symlink(dir.path() / "inside", root_link);
  ASSERT_TRUE(scope.allow_media_tree(root_link));
  EXPECT_TRUE(scope.resolve(root_link / "projects" / "p" / "a.wav").has_value());
}

TEST(AssetScope, AnswersWithStatusAndRange) {
  TempDir dir;
  // The space and the percent sign in the name make the request fail unless the path is decoded
  // exactly once.
  fs::path media = dir.path() / "projects" / "p" / "a b%.wav";
  write_file(media, std::string(1000, 'x'));
  // serve_asset takes no scope argument, so the tree has to be allowed in the shared scope() and
  // not in a local one.
  ASSERT_TRUE(scope().allow_media_tree(dir.path()));
  std::string encoded = testing::percent_encode(media.string());
  auto full = serve_asset(encoded, std::nullopt);
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.content_type, "audio/wav");
  EXPECT_EQ(full.range.last, 999u);
  auto part = serve_asset(encoded, "bytes=100-199");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.range.first, 100u);
  EXPECT_EQ(part.total_size, 1000u);
  // 5000 lies past the 1000 bytes, so the answer is 416, and its content range names only the
  // total size.
  EXPECT_EQ(serve_asset(encoded, "bytes=5000-").status, 416);
  EXPECT_EQ(content_range(full), "");
  EXPECT_EQ(content_range(part), "bytes 100-199/1000");
  EXPECT_EQ(content_range(serve_asset(encoded, "bytes=5000-")), "bytes */1000");
  EXPECT_EQ(serve_asset(testing::percent_encode("/nope/missing.wav"), std::nullopt).status, 404);
  // A NUL byte would let the file before it be served under the name after it.
  EXPECT_EQ(serve_asset(encoded + "%00.txt", std::nullopt).status, 400);
  EXPECT_EQ(serve_asset(encoded + "%00.txt", std::nullopt).error, "invalid path");
  // The file exists inside the allowed tree, so its refusal answers 403, apart from the 404 of a
  // missing file.
  write_file(dir.path() / "secrets" / "k", "k");
  EXPECT_EQ(serve_asset((dir.path() / "secrets" / "k").string(), std::nullopt).status, 403);
}

}  // namespace
}  // namespace kerno::bridge::asset_protocol
