#include "utils/whole_file.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using kerno::testing::TempDir;
namespace whole_file = kerno::utils::whole_file;

TEST(WholeFile, ReadsBytesAndRefusesWhatIsNotText) {
  TempDir dir;
  const fs::path good = dir.path() / "a.txt";
  const fs::path bad = dir.path() / "b.bin";
  ASSERT_TRUE(whole_file::replace_file(good, std::string("中文\0x", 8)));
  ASSERT_TRUE(whole_file::replace_file(bad, "\xff\xfe"));
  EXPECT_EQ(whole_file::read_file(good), std::string("中文\0x", 8));
  EXPECT_EQ(whole_file::read_utf8_file(good), std::string("中文\0x", 8));
  EXPECT_EQ(whole_file::read_utf8_file(bad), std::nullopt);
  EXPECT_EQ(whole_file::read_file(dir.path() / "missing").error(), "No such file or directory");
  EXPECT_FALSE(whole_file::read_file(dir.path()).has_value());
}

TEST(WholeFile, ReplacementIsWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "state.json";
  ASSERT_TRUE(whole_file::replace_file(target, "a long first version"));
  ASSERT_TRUE(whole_file::replace_private_file(target, "v2"));
  EXPECT_EQ(whole_file::read_file(target), "v2");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto refused = whole_file::replace_file(dir.path() / "no-such-folder" / "x", "y");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "No such file or directory");
  // A folder in the way of the rename: the write fails and its temporary file is gone.
  fs::create_directory(dir.path() / "taken");
  fs::create_directory(dir.path() / "taken" / "inner");
  EXPECT_FALSE(whole_file::replace_file(dir.path() / "taken", "z").has_value());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"state.json", "taken"}));
}
