// Verification by launch: the project's own engine on a free loopback port, engines that
// exit or answer 503, cancel, and the log excerpts failures carry.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "engine/runtime/install_support/verify.hpp"
#include "kerno_test_paths.hpp"
#include "support/expected_error.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::runtime::install_support::verify {
namespace {

namespace fs = std::filesystem;

// Runs the project's engine through verify_installed_runtime and checks both the answer and what
// the run leaves behind. The fixture gives each test its own TMPDIR and counts the verification
// folders there, so a test can compare the count after the run. Environment variables steer the
// engine into exiting, answering 503 or starting late, and a scan of /proc tells whether a child
// of this process is still alive. The cancel test uses that same scan as its signal that the
// engine has started. The last test launches nothing and feeds the health, fail-fast and log
// excerpt helpers directly.
const fs::path kEngine = fs::path(KERNO_BUILD_DIR) / "resources" / "bundled-asr" / "kerno-asr-sidecar" / "kerno-asr-sidecar";

// Verification folders ("kerno-local-runtime-verify-*") in the temporary folder.
std::size_t verify_folders() {
  // temp_directory_path() reads TMPDIR on each call, so the count covers the test's private folder
  // once the fixture has set the variable.
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with("kerno-local-runtime-verify-")) ++n;
  return n;
}

// A temporary folder of the test's own, so parallel tests do not see each other's logs.
fs::path private_tmp(const fs::path& root) {
  // The folder must exist before TMPDIR names it, because temp_directory_path() throws when its
  // result is not a directory.
  fs::create_directories(root / "tmp");
  return root / "tmp";
}

// No process whose command line names the engine is a child of this test process.
bool engine_children_left() {
  // The match is on parent pid and state alone, so any live child of this process counts, whatever
  // its command line.
  const std::string me = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string stat = testing::read_file(e.path() / "stat");
    // The process name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // is the anchor: "12 (a) b) S 77" leaves "S 77", the state and the parent pid.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    // A zombie has already exited and only waits to be reaped, so it does not count as left
    // running.
    if (ppid == me && state != "Z") return true;
  }
  return false;
}

class VerifyTest : public ::testing::Test {
 protected:
  std::expected<void, std::string> verify(const std::atomic<bool>* cancel = nullptr) {
    return verify_installed_runtime(kEngine, root_.path() / "models", cancel);
  }
  // Declaration order matters from here on: the root folder must exist before TMPDIR points into
  // it, and TMPDIR must be set before the folders are counted.
  testing::TempDir root_;
  testing::ScopedEnv tmpdir_{testing::EnvValues{{"TMPDIR", private_tmp(root_.path()).string()}}};
  std::size_t folders_before_ = verify_folders();
};

TEST_F(VerifyTest, ProjectEngineIsAccepted) {
  ASSERT_TRUE(fs::exists(kEngine));
  auto result = verify();
  // The streamed part runs only when the expectation fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(result) << result.error();
  // The fixture does not create this folder, so its presence shows that the run prepared the model
  // directory.
  EXPECT_TRUE(fs::is_directory(root_.path() / "models" / "modelscope"));
  EXPECT_FALSE(engine_children_left());
  EXPECT_EQ(verify_folders(), folders_before_);
}

TEST_F(VerifyTest, EngineExitingOneFailsWithItsStatus) {
  testing::ScopedEnv env(testing::EnvValues{{"KERNO_ASR_SCRIPT_EXIT_CODE", "1"}});
  auto failure = testing::error_of(verify());
  // Only the start is compared, since a log excerpt may follow the status.
  EXPECT_TRUE(failure.starts_with("local_runtime_verify_process_exited:exit status: 1")) << failure;
  EXPECT_FALSE(engine_children_left());
  EXPECT_EQ(verify_folders(), folders_before_);
}

TEST_F(VerifyTest, EngineAnswering503FailsAtOnce) {
  testing::ScopedEnv env(testing::EnvValues{{"KERNO_ASR_SCRIPT_HEALTH_HTTP_STATUS", "503"}});
  auto failure = testing::error_of(verify());
  EXPECT_TRUE(failure.starts_with("local_runtime_verify_http_503")) << failure;
  EXPECT_FALSE(engine_children_left());
  EXPECT_EQ(verify_folders(), folders_before_);
}

TEST_F(VerifyTest, CancelBeforeOrDuringPolling) {
  std::atomic<bool> cancel{true};
  EXPECT_EQ(testing::error_of(verify(&cancel)), "cancelled");
  // The flag is lowered again, otherwise the second run would end before an engine is started.
  cancel = false;
  // An engine that never listens within the verification's bound: only the cancel ends it,
  // pressed once the engine was started and is being polled.
  testing::ScopedEnv env(testing::EnvValues{{"KERNO_ASR_SCRIPT_START_DELAY_MS", "600000"}});
  // The flag is raised even when the wait times out, so verify() on the main thread still returns
  // and the failure is reported instead of a hang. The engine's start delay of 600000 ms is ten
  // minutes, well past the 60 seconds waited here.
  std::thread canceller([&cancel] {
    EXPECT_TRUE(testing::wait_until(engine_children_left, std::chrono::seconds(60))) << "no engine was started";
    cancel = true;
  });
  EXPECT_EQ(testing::error_of(verify(&cancel)), "cancelled");
  // The thread holds a reference to the local flag and must be joined before that flag goes out of
  // scope.
  canceller.join();
  EXPECT_FALSE(engine_children_left());
  EXPECT_EQ(verify_folders(), folders_before_);
  // A bare file name has no parent folder, which gives the workdir error without a launch.
  EXPECT_EQ(testing::error_of(verify_installed_runtime("engine", std::nullopt, nullptr)), "local_runtime_verify_workdir_missing");
}

TEST(VerifyHelpers, HealthFailFastAndExcerpts) {
  EXPECT_TRUE(is_healthy_answer(
      Json{{"service", "kerno-asr"}, {"funasr_import_ok", true}, {"ffmpeg_ok", true}, {"funasr_ready", true}}));
  EXPECT_FALSE(is_healthy_answer(
      Json{{"service", "other"}, {"funasr_import_ok", true}, {"ffmpeg_ok", true}, {"funasr_ready", true}}));
  // The number 1 in place of true is refused: readiness has to be a JSON boolean.
  EXPECT_FALSE(is_healthy_answer(
      Json{{"service", "kerno-asr"}, {"funasr_import_ok", true}, {"ffmpeg_ok", true}, {"funasr_ready", 1}}));
  // Statuses from 500 up end the polling at once. A leading plus sign is accepted in the number,
  // while 65536, one past the 16-bit range, does not count as a status.
  for (const auto& [text, fast] : std::vector<std::pair<std::string, bool>>{{"local_runtime_verify_http_503", true},
                                                                           {"local_runtime_verify_http_+500", true},
                                                                           {"local_runtime_verify_http_499", false},
                                                                           {"local_runtime_verify_http_404", false},
                                                                           {"local_runtime_verify_http_65536", false},
                                                                           {"local_runtime_verify_timeout", false}})
    EXPECT_EQ(should_fail_fast_verify(text), fast) << text;

  testing::TempDir dir;
  const fs::path err = dir.path() / "err.log";
  const fs::path out = dir.path() / "out.log";
  // The first line is padded at its front to at least 20,000 bytes, so that the excerpt's limit
  // falls inside it.
  std::string big = "partial line that is cut\n";
  while (big.size() < 20'000) big = "x" + big;
  big += "a\n\n  b  \r\nc\nd\ne\nf\ng\n";
  testing::write_file(err, big);
  testing::write_file(out, "");
  // Blank lines are dropped, the rest are trimmed and the last six are kept, so "a", the seventh
  // from the end, is missing.
  EXPECT_EQ(read_process_log_excerpt(err), "b | c | d | e | f | g");
  EXPECT_EQ(with_process_log_detail("code", err, out), "code; stderr=b | c | d | e | f | g");
  // Empty logs add no detail, and the code stays as it was.
  EXPECT_EQ(with_process_log_detail("code", out, out), "code");
  testing::write_file(err, std::string(20'000, 'y') + "\nlast");
  // A line cut at its start is left out altogether, even though only one whole line remains to
  // report.
  EXPECT_EQ(read_process_log_excerpt(err), "last");
}

}  // namespace
}  // namespace kerno::engine::runtime::install_support::verify
