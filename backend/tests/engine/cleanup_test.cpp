// The installed-runtime catalog on disk: names a version folder may take, the marker as
// written and read back, collection of old versions and clearing the runtime root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/runtime/catalog/cleanup.hpp"
#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "support/expected_error.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::runtime::catalog {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeNames, VersionsAndExecutablePaths) {
  // The explicit length 3 keeps the zero byte in the string; a bare literal would end at "a" and
  // lose what the row is about. Reserved names match by exact letter case, so "Downloads" passes,
  // while the staging and rollback rows are refused for their prefix.
  const std::pair<std::string, bool> versions[] = {
      {"2.0.0", true},       {"2.0.0-beta+7", true}, {"", false},           {".", false},
      {"..", false},         {"a/b", false},         {"a\\b", false},       {std::string("a\0b", 3), false},
      {"downloads", false},  {"current.json", false}, {"staging-1", false}, {"rollback-x", false},
      {"Downloads", true},
  };
  for (const auto& [text, safe] : versions) EXPECT_EQ(layout::is_safe_version_name(text), safe) << text;
  // A path is judged by its text, segment by segment: an empty segment, "." or ".." refuses it
  // wherever it stands, so "bin/" fails for the empty piece after its slash.
  const std::pair<std::string, bool> paths[] = {
      {"engine", true},       {"bin/engine", true},   {"", false},           {"/bin/sh", false},
      {"../engine", false},   {"bin/../../x", false}, {"bin//engine", false}, {"bin/./engine", false},
      {"bin/", false},        {"bin\\engine", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& [text, enclosed] : paths) EXPECT_EQ(layout::is_enclosed_relpath(text), enclosed) << text;
}

class CatalogTest : public ::testing::Test {
 protected:
  // Taken from the layout code rather than spelled out, so the fixture follows the folder that the
  // marker and cleanup calls use.
  fs::path runtime_root() const { return layout::runtime_root(dir_.path()); }
  testing::TempDir dir_;
};

TEST_F(CatalogTest, MarkerIsWrittenWholeAndReadBack) {
  ASSERT_TRUE(marker::write_marker_with_state(dir_.path(), "2.0.0", "bin/engine", "ok",
                                              marker::PreviousRuntime{"1.9.0", "bin/old"}, std::nullopt, "ready"));
  // Comparing the whole text pins the alphabetical key order, the two-space indent, null for an
  // absent error and the lack of a final newline.
  EXPECT_EQ(testing::read_file(runtime_root() / "current.json"),
            "{\n  \"exe_relpath\": \"bin/engine\",\n  \"last_install_phase\": \"ready\",\n  \"last_verify_error\": null,\n"
            "  \"previous_exe_relpath\": \"bin/old\",\n  \"previous_version\": \"1.9.0\",\n  \"verify_state\": \"ok\",\n"
            "  \"version\": \"2.0.0\"\n}");
  // The second write passes no previous runtime, so the 1.9.0 fields of the first must be gone: a
  // write replaces the marker and merges nothing. The quotes in the error check that it is escaped
  // and read back unchanged.
  ASSERT_TRUE(marker::write_marker_with_state(dir_.path(), "2.0.0", "bin/engine", "corrupt", std::nullopt,
                                              "local_runtime_verify_http_503 \"quoted\"", "verifying"));
  auto read = marker::read_marker(dir_.path());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->previous_version);
  EXPECT_FALSE(read->previous_exe_relpath);
  EXPECT_EQ(read->verify_state, "corrupt");
  EXPECT_EQ(read->last_verify_error, "local_runtime_verify_http_503 \"quoted\"");
  EXPECT_EQ(read->last_install_phase, "verifying");
  // Only the marker itself is left: the temporary file was renamed onto it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(runtime_root())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(CatalogTest, MarkerWriteFailsWhereTheRootCannotBeMade) {
  // A plain file takes the name of the root's parent folder, so creating the directories has to
  // fail.
  testing::write_file(dir_.path() / "local_runtime", "a file in the way");
  EXPECT_TRUE(testing::error_of(marker::write_marker_with_state(dir_.path(), "1", "e", "ok", std::nullopt,
                                                                std::nullopt, "ready"))
                  .starts_with("创建 local runtime 根目录失败: "));
}

TEST_F(CatalogTest, CollectionKeepsActivePreviousDownloadsAndRunLeftovers) {
  ASSERT_TRUE(marker::write_marker_with_state(dir_.path(), "2.0.0", "e", "ok", marker::PreviousRuntime{"1.9.0", "e"},
                                              std::nullopt, "ready"));
  // Each folder holds a nested one, so removing a version must be recursive.
  for (const char* name : {"1.8.0", "1.9.0", "2.0.0", "downloads", "staging-x", "rollback-y"})
    fs::create_directories(runtime_root() / name / "inside");
  testing::write_file(runtime_root() / "notes.txt", "a plain file");
  ASSERT_TRUE(cleanup::gc_stale_version_dirs(dir_.path()));
  for (const char* name : {"1.9.0", "2.0.0", "downloads", "staging-x", "rollback-y", "notes.txt", "current.json"})
    EXPECT_TRUE(fs::exists(runtime_root() / name)) << name;
  EXPECT_FALSE(fs::exists(runtime_root() / "1.8.0"));

  // A marker that can't be parsed protects no version: collection still succeeds, and now takes
  // 1.9.0 and 2.0.0 as well.
  testing::write_file(runtime_root() / "current.json", "not json");
  ASSERT_TRUE(cleanup::gc_stale_version_dirs(dir_.path()));
  EXPECT_FALSE(fs::exists(runtime_root() / "1.9.0"));
  EXPECT_FALSE(fs::exists(runtime_root() / "2.0.0"));
  for (const char* name : {"downloads", "staging-x", "rollback-y"}) EXPECT_TRUE(fs::exists(runtime_root() / name)) << name;
}

TEST_F(CatalogTest, CollectionLeavesWhatALinkPointsAt) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "keep");
  fs::create_directories(runtime_root());
  // No marker exists here, so the link is a stale version. Deleting through it would empty the
  // outside folder.
  fs::create_directory_symlink(outside, runtime_root() / "0.1.0");
  ASSERT_TRUE(cleanup::gc_stale_version_dirs(dir_.path()));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  // Plain exists() follows a link and would answer for its target; symlink_status looks at the
  // link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_root() / "0.1.0")));
}

TEST_F(CatalogTest, ClearRemovesTheRootAndSucceedsWithoutOne) {
  EXPECT_TRUE(cleanup::clear_installed_runtime(dir_.path()));
  testing::write_file(runtime_root() / "downloads" / "a.zip.part", "x");
  ASSERT_TRUE(cleanup::clear_installed_runtime(dir_.path()));
  EXPECT_FALSE(fs::exists(runtime_root()));
  // Clearing stops at the runtime's own folder and leaves the parent in place.
  EXPECT_TRUE(fs::exists(dir_.path() / "local_runtime"));
}

}  // namespace
}  // namespace kerno::engine::runtime::catalog
