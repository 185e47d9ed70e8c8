// The developer installer: which folder counts as a checkout, which script is run, and
// how its outcome is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/pack_fixture.hpp"
#include "engine/start_cmd.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using engine::start_cmd::run_engine_install_script;

// Runs the installer function directly on a temporary folder that poses as the repository, with
// the script body chosen by each test. The script's outcome comes back as an expected value: the
// collected output on success, a message for the user on failure. The data folder receives the
// desktop log, and the repository folder is also the script's working directory.
class DeveloperInstaller : public ::testing::Test {
 protected:
  fs::path repo() const { return repo_.path(); }
  fs::path script() const { return repo() / "scripts" / "install-asr-engine-for-desktop.sh"; }
  // Both files are rewritten on each call, so a loop can swap the script body within one checkout.
  void make_checkout(const std::string& body) {
    write_file(repo() / "engine" / "CMakeLists.txt", "# engine\n");
    write_file(script(), body);
  }
  std::expected<std::string, std::string> run() {
    return run_engine_install_script(recorder_.app(), data_.path(), repo());
  }
  TempDir repo_;
  TempDir data_;
  RecordingApp recorder_;
};

TEST_F(DeveloperInstaller, RefusesFoldersThatAreNotACheckout) {
  // The script alone is not enough: the engine sources are checked first, and their message wins.
  write_file(script(), "exit 0\n");
  auto no_repo = run();
  ASSERT_FALSE(no_repo);
  EXPECT_EQ(no_repo.error(), "所选目录不是有效的 Kerno 仓库根目录：未找到 " + (repo() / "engine" / "CMakeLists.txt").string());

  fs::remove(script());
  // An empty file will do, since only its presence counts.
  write_file(repo() / "engine" / "CMakeLists.txt", "");
  auto no_script = run();
  ASSERT_FALSE(no_script);
  EXPECT_EQ(no_script.error(), "未找到安装脚本：" + script().string());
}

TEST_F(DeveloperInstaller, RunsOnlyARegularScript) {
  make_checkout("echo ran > ran.txt\n");
  TempDir elsewhere;
  write_file(elsewhere.path() / "other.sh", "echo ran > ran.txt\n");
  fs::remove(script());
  // The linked script would succeed if run and leave ran.txt in its working directory, so both
  // candidate folders are checked for it.
  fs::create_symlink(elsewhere.path() / "other.sh", script());
  auto linked = run();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "安装脚本必须是当前用户拥有的普通文件：" + script().string());
  EXPECT_FALSE(fs::exists(repo() / "ran.txt"));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "ran.txt"));
}

TEST_F(DeveloperInstaller, ReportsTheScriptsOutcome) {
  struct Case {
    const char* body;
    bool ok;
    std::string text;
  };
  // Success text is standard output, a line end, then standard error: an empty script gives just
  // the line end. Failure puts standard error first. A script killed by a signal has no exit code,
  // which is shown as None.
  const std::vector<Case> cases = {
      {"", true, "\n"},
      {"pwd; echo warn >&2\n", true, repo().string() + "\n\nwarn\n"},
      {"echo out; echo bad >&2; exit 3\n", false, "安装脚本失败（退出码 3）。\n--- stderr ---\nbad\n\n--- stdout ---\nout\n"},
      {"kill -9 $$\n", false, "安装脚本失败（退出码 None）。\n--- stderr ---\n\n--- stdout ---\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    make_checkout(c.body);
    auto outcome = run();
    ASSERT_EQ(outcome.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *outcome : outcome.error(), c.text);
  }
  // The log is read after the failing cases too, so the line comes from one of the two successful
  // runs.
  const std::string log = read_file(data_.path() / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO funasr_deps_install_script_ok"), std::string::npos);
}

}  // namespace
}  // namespace kerno::testing
