// A start of the program removes the private folder that a killed update download left beside
// its program folder, and nothing else: the program runs from a folder of the test's own.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::testing::TempDir;

TEST(UpdaterStart, AKilledDownloadsFolderIsRemovedAndNoLinkFollowed) {
  TempDir t;
  const fs::path app = t.path() / "app";
  fs::create_directories(app);
  std::error_code ec;
  fs::create_hard_link(KERNO_BINARY, app / "kerno", ec);
  if (ec) fs::copy_file(KERNO_BINARY, app / "kerno");

  const fs::path killed = t.path() / ".app.update-Ab12Cd";
  fs::create_directories(killed / "unpacked");
  kerno::testing::write_file(killed / "update.tar.gz", "partial");
  const fs::path outside = t.path() / "outside";
  fs::create_directories(outside);
  kerno::testing::write_file(outside / "update.tar.gz", "not the program's");
  const fs::path link = t.path() / ".app.update-Zz99Yy";
  fs::create_directory_symlink(outside, link);
  const fs::path look_alike = t.path() / ".app.update-notes";
  fs::create_directories(look_alike);
  // A download still under way holds its folder locked.
  const fs::path running = t.path() / ".app.update-Lk34Mn";
  fs::create_directories(running);
  int held = ::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  TempDir home;
  auto r = kerno::testing::run_process({(app / "kerno").string(), "--invoke", "project_list", "{}"},
                                       {{"XDG_DATA_HOME", home.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
  ::close(held);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(killed)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(kerno::testing::read_file(outside / "update.tar.gz"), "not the program's");
  EXPECT_TRUE(fs::is_directory(look_alike));
  EXPECT_TRUE(fs::is_directory(running));
}

}  // namespace
