// Recovery of an installed runtime: revalidation (passing, rolled back, marked corrupt),
// restore of the previous version and back, clearing, and the refusals of the three
// commands; runtimes are laid out on disk directly, verified with this project's engine.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime/recovery/commands.hpp"
#include "engine/runtime/recovery/jobs.hpp"
#include "engine/runtime_fixture.hpp"

namespace kerno::engine::runtime::recovery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using catalog::marker::PreviousRuntime;
using installer::types::LocalRuntimeInstallProgress;

// Runs the revalidate, restore and clear commands against runtimes written straight to disk.
// lay_out() creates a version folder and mark() writes the marker that names the active and
// previous versions; the two are independent, so tests can make them disagree. An ok reply from
// revalidate or restore means only that a job was accepted. Its outcome is awaited with settled(),
// and only then are the marker, the log and the inspection result read. The last tests call the
// job functions without a command.
class RecoveryFixture : public testing::InstallerAppFixture {
 protected:
  // A version folder holding `executable` and its support files.
  void lay_out(const std::string& version, const std::string& executable) {
    const fs::path exe = catalog::layout::version_dir(root(), version) / testing::kRuntimeExeRelpath;
    fs::create_directories(exe.parent_path() / "_internal" / "funasr");
    testing::write_file(exe, executable);
    // Verification starts this file as a process, so it needs the execute permission.
    fs::permissions(exe, fs::perms::owner_all);
    for (const char* support : {"_internal/ffmpeg", "_internal/ffprobe", "_internal/funasr/version.txt"})
      testing::write_file(exe.parent_path() / support, "stand-in");
  }
  void mark(const std::string& version, std::optional<std::string> previous) {
    std::optional<PreviousRuntime> pair;
    // Both versions use the same relative executable path; only the version folder differs.
    if (previous) pair = PreviousRuntime{*previous, testing::kRuntimeExeRelpath};
    // Writes the state of a finished, verified install. The version folders are not required to
    // exist, which the tests on missing runtimes depend on.
    ASSERT_TRUE(catalog::marker::write_marker_with_state(root(), version, testing::kRuntimeExeRelpath, "ok", pair,
                                                         std::nullopt, "ready"));
  }
  std::string reply(const std::expected<commands::LocalRuntimeActionResult, std::string>& r) {
    // Results and errors become one string, so a single comparison covers both, and the "error: "
    // prefix keeps an error from passing for a reply.
    return r ? Json(*r).dump() : "error: " + r.error();
  }
  std::string revalidate() { return reply(commands::local_runtime_revalidate_install(app_, db())); }
  std::string restore() { return reply(commands::local_runtime_restore_previous(app_, db())); }
  std::string clear() { return reply(commands::local_runtime_clear_install(app_, db())); }
  const std::string ok_ = R"({"ok":true})";
};

TEST_F(RecoveryFixture, RefusalsWithoutARuntimeOrWhileAJobRuns) {
  EXPECT_EQ(revalidate(), R"({"ok":false,"reason":"not_installed"})");
  EXPECT_EQ(restore(), R"({"ok":false,"reason":"no_previous"})");
  // Leaves an old failure in the progress although nothing is installed. clear() refuses, yet
  // still sets the progress back to idle, as the next check shows.
  installer::progress::update_progress(app_, "error", "x", std::nullopt, std::nullopt, std::nullopt, "boom");
  EXPECT_EQ(clear(), R"({"ok":false,"reason":"not_installed"})");
  EXPECT_EQ(Json(installer::progress::install_progress(app_)).dump(),
            R"({"phase":"idle","message":"","downloadedBytes":null,"totalBytes":null,"version":null,"error":null})");

  // The root folder now exists but has no marker, which changes the refusal from not_installed to
  // not_revalidatable.
  fs::create_directories(catalog::layout::runtime_root(root()));
  EXPECT_EQ(revalidate(), R"({"ok":false,"reason":"not_revalidatable"})");

  // A complete install with a previous version, so that the running job is the only reason left to
  // refuse.
  lay_out("1.0.0", engine_);
  mark("1.0.0", "0.9.0");
  // No job is started: publishing the downloading phase is enough for the commands to treat one as
  // running.
  installer::progress::update_progress(app_, "downloading", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // The braces evaluate in order, left to right. The check after the loop confirms that the
  // refused clear() deleted nothing.
  for (const auto& answer : {revalidate(), restore(), clear()})
    EXPECT_EQ(answer, R"({"ok":false,"reason":"already_running"})");
  EXPECT_TRUE(fs::exists(catalog::layout::runtime_root(root())));

  // This handle never had the installer state registered, so the command returns an error instead
  // of a refusal with a reason.
  base::AppHandle bare{base::AppConfig{}};
  EXPECT_EQ(commands::local_runtime_revalidate_install(bare, db()).error(), "local_runtime_state_missing");
}

TEST_F(RecoveryFixture, RevalidationPassesAndRewritesTheMarker) {
  lay_out("1.0.0", engine_);
  // Starts from a marker that records a failure, so the checks below prove that state, error and
  // phase are all rewritten.
  ASSERT_TRUE(catalog::marker::write_marker_with_state(root(), "1.0.0", testing::kRuntimeExeRelpath, "corrupt",
                                                       std::nullopt, "old failure", "verifying"));
  EXPECT_EQ(revalidate(), ok_);
  // Waiting comes before reading the marker, because the job may still be writing it until it
  // settles.
  auto p = settled();
  EXPECT_EQ(p.phase, "installed");
  EXPECT_EQ(p.message, "本机语音识别组件验证通过。");
  EXPECT_EQ(p.version, "1.0.0");
  auto m = marker();
  EXPECT_EQ(m.verify_state, "ok");
  EXPECT_FALSE(m.last_verify_error);
  EXPECT_EQ(m.last_install_phase, "ready");
  EXPECT_EQ(integrity::inspect::inspect_installed_runtime(root()).status, "installed");
  EXPECT_TRUE(logged("INFO local_runtime_revalidated version=1.0.0"));
  // A settled job leaves no cancel handle behind in the shared state.
  EXPECT_TRUE(state_->cancel == nullptr);
}

TEST_F(RecoveryFixture, FailingActiveVersionRollsBackToThePrevious) {
  lay_out("1.0.0", engine_);
  lay_out("2.0.0", testing::failing_executable());
  mark("2.0.0", "1.0.0");
  // Accepted even though the active version is going to fail; the failure and the rollback both
  // happen inside the job.
  EXPECT_EQ(revalidate(), ok_);
  auto p = settled();
  EXPECT_EQ(p.phase, "installed");
  EXPECT_EQ(p.message, "新版本验证失败，已自动恢复上一版本（1.0.0）。");
  EXPECT_EQ(p.version, "1.0.0");
  auto m = marker();
  EXPECT_EQ(m.version, "1.0.0");
  // The versions trade places: 2.0.0 with previous 1.0.0 becomes 1.0.0 with previous 2.0.0, so the
  // failed version is still on record.
  EXPECT_EQ(m.previous_version, "2.0.0");
  EXPECT_EQ(m.verify_state, "ok");
  EXPECT_TRUE(logged("INFO local_runtime_auto_rollback version=1.0.0"));
}

TEST_F(RecoveryFixture, FailingVersionWithoutPreviousIsMarkedCorrupt) {
  lay_out("2.0.0", testing::failing_executable());
  mark("2.0.0", std::nullopt);
  EXPECT_EQ(revalidate(), ok_);
  auto p = settled();
  EXPECT_EQ(p.phase, "error");
  EXPECT_EQ(p.message, "本机语音识别组件验证失败。");
  EXPECT_FALSE(p.version);
  // An absent error becomes an empty text, so the next check fails cleanly instead of reading an
  // empty optional.
  const std::string code = p.error.value_or("");
  EXPECT_TRUE(code.starts_with("local_runtime_verify_process_exited:exit status: 3")) << code;
  auto m = marker();
  EXPECT_EQ(m.verify_state, "corrupt");
  // The same code reaches three places: the progress, the marker, and through the marker the
  // detail of the inspection.
  EXPECT_EQ(m.last_verify_error, code);
  EXPECT_EQ(m.last_install_phase, "verifying");
  auto info = integrity::inspect::inspect_installed_runtime(root());
  EXPECT_EQ(info.status, "corrupt");
  EXPECT_EQ(info.detail, code);
  EXPECT_TRUE(logged("ERROR local_runtime_revalidate_failed local_runtime_verify_process_exited"));
}

TEST_F(RecoveryFixture, ReadableMarkerWithoutExecutableIsAcceptedAndFails) {
  // Only the marker is written, with no version folder behind it.
  fs::create_directories(catalog::layout::runtime_root(root()));
  mark("1.0.0", std::nullopt);
  // A readable marker is enough to be accepted, unlike the empty root above; the missing
  // executable is found by the job.
  EXPECT_EQ(revalidate(), ok_);
  EXPECT_EQ(settled().error, "local_runtime_executable_missing");
}

TEST_F(RecoveryFixture, RestoreSwapsActiveAndPreviousBothWays) {
  lay_out("1.0.0", engine_);
  lay_out("2.0.0", engine_);
  mark("2.0.0", "1.0.0");
  EXPECT_EQ(restore(), ok_);
  auto p = settled();
  EXPECT_EQ(p.phase, "installed");
  EXPECT_EQ(p.message, "已恢复上一版本的本机语音识别组件。");
  EXPECT_EQ(p.version, "1.0.0");
  EXPECT_EQ(marker().version, "1.0.0");
  EXPECT_EQ(marker().previous_version, "2.0.0");
  EXPECT_TRUE(logged("INFO local_runtime_restored_previous version=1.0.0"));

  // Because a restore swaps the pair instead of dropping one, a second restore undoes the first.
  EXPECT_EQ(restore(), ok_);
  EXPECT_EQ(settled().version, "2.0.0");
  EXPECT_EQ(marker().version, "2.0.0");
  EXPECT_EQ(marker().previous_version, "1.0.0");

  // After two swaps 2.0.0 is active and 1.0.0 previous. The marker still names 1.0.0, so the
  // command accepts and the job fails on the missing folder.
  fs::remove_all(catalog::layout::version_dir(root(), "1.0.0"));
  EXPECT_EQ(restore(), ok_);
  p = settled();
  EXPECT_EQ(p.phase, "error");
  EXPECT_EQ(p.message, "恢复上一版本的本机语音识别组件失败。");
  EXPECT_EQ(p.error, "local_runtime_previous_missing");
  EXPECT_TRUE(logged("ERROR local_runtime_restore_previous_failed local_runtime_previous_missing"));
}

// Held at the step that publishes the outcome, for a restore that succeeds and one that fails.
TEST_F(RecoveryFixture, WhenARestoreSettlesItsLineIsLoggedAndItsCancelHandleGone) {
  lay_out("1.0.0", engine_);
  lay_out("2.0.0", engine_);
  mark("2.0.0", "1.0.0");
  // Has to come before the first restore, or its settling would not be recorded.
  record_settled_moments();
  EXPECT_EQ(restore(), ok_);
  EXPECT_EQ(settled().phase, "installed");
  // The first restore made 2.0.0 the previous version, so deleting its folder makes the second
  // restore fail.
  fs::remove_all(catalog::layout::version_dir(root(), "2.0.0"));
  EXPECT_EQ(restore(), ok_);
  EXPECT_EQ(settled().phase, "error");
  auto moments = settled_moments(2);
  // Stops the test on a wrong count, since the loop below indexes both moments.
  ASSERT_EQ(moments.size(), 2u);
  const char* lines[] = {"INFO local_runtime_restored_previous version=1.0.0",
                         "ERROR local_runtime_restore_previous_failed local_runtime_previous_missing"};
  for (std::size_t i = 0; i < 2; ++i) {
    // The log is the one captured at the moment of settling, so this fixes the order: the line is
    // logged before the outcome is published, and whoever sees the outcome can rely on it.
    EXPECT_NE(moments[i].log.find(lines[i]), std::string::npos) << lines[i];
    EXPECT_TRUE(moments[i].cancel_dropped) << lines[i];
  }
}

TEST_F(RecoveryFixture, ClearRemovesTheRuntimeRootWithItsDownloads) {
  lay_out("1.0.0", engine_);
  mark("1.0.0", std::nullopt);
  // The unfinished download lies under the runtime root and therefore goes with it.
  testing::write_file(catalog::layout::runtime_root(root()) / "downloads" / "x.zip.part", "partial");
  EXPECT_EQ(clear(), ok_);
  EXPECT_FALSE(fs::exists(catalog::layout::runtime_root(root())));
  EXPECT_EQ(installer::progress::install_progress(app_).phase, "idle");
  EXPECT_TRUE(logged("INFO local_runtime_cleared"));
}

TEST(TransientVerifyError, Table) {
  // Matching is by exact prefix and case. The unreachable code counts only with its colon, and
  // "Cancelled" does not count. An exit with status 0 is transient, while status 1 or an HTTP 503
  // is a lasting failure.
  const std::pair<const char*, bool> cases[] = {
      {"cancelled", true},
      {"local_runtime_verify_health_unreachable: refused", true},
      {"local_runtime_verify_port_bind_failed: x", true},
      {"local_runtime_verify_port_query_failed: x", true},
      {"local_runtime_verify_process_exited:exit status: 0", true},
      {"local_runtime_verify_process_exited_after_health:exit status: 0; stderr=x", true},
      {"local_runtime_verify_process_exited:exit status: 1", false},
      {"local_runtime_verify_http_503", false},
      {"local_runtime_verify_health_unreachable", false},
      {"Cancelled", false},
  };
  for (const auto& [text, transient] : cases) EXPECT_EQ(jobs::is_transient_verify_error(text), transient) << text;
}

TEST_F(RecoveryFixture, AutoRollbackRunsOnlyForALastingFailureOfTheActiveVersion) {
  lay_out("1.0.0", engine_);
  lay_out("2.0.0", engine_);
  mark("2.0.0", "1.0.0");
  // Never raised, so none of the skips below can be put down to a cancel.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const std::string lasting = "local_runtime_verify_process_exited:exit status: 1";
  const std::string skipped = "local_runtime_auto_rollback_skipped";
  // Each call up to the marker check breaks one condition: two transient errors, a checksum code
  // that is no verification failure, a version that is not the active one, and no version at all.
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, "cancelled", "2.0.0").error(), skipped);
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, "local_runtime_verify_health_unreachable: x", "2.0.0").error(),
            skipped);
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, "local_runtime_sha256_mismatch", "2.0.0").error(), skipped);
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, lasting, "2.1.0").error(), skipped);
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, lasting, std::nullopt).error(), skipped);
  // The skipped calls must not have touched the marker.
  EXPECT_EQ(marker().version, "2.0.0");
  // Comes last because it swaps the active version. It returns the version now in use.
  EXPECT_EQ(jobs::run_auto_health_rollback(root(), flag, lasting, "2.0.0").value(), "1.0.0");
  EXPECT_EQ(marker().version, "1.0.0");
}

}  // namespace
}  // namespace kerno::engine::runtime::recovery
