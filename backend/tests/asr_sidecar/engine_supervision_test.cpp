// The shipped engine under supervision: launch, adoption, refresh, foreign port, idle
// stop, warm-up and the exit hook, each through a running `kerno --serve`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The two phases that end a wait for launch. Degraded counts as well, so a failed launch ends the
// wait early and the test's own check of the phase reports it.
bool settled(const json& s) {
  return s.value("phase", "") == "ready" || s.value("phase", "") == "degraded";
}

std::string desktop_log(const TempDir& home) { return read_file(data_root_for(home.path()) / "logs" / "desktop.log"); }

// Reads the file again on each call, so it can be polled with wait_until while the program is
// still logging.
bool log_has(const TempDir& home, const std::string& text) {
  return desktop_log(home).find(text) != std::string::npos;
}

// 0 when the snapshot names no child, as with an adopted engine.
pid_t child_of(const json& snapshot) { return snapshot.value("managedChildPid", 0); }

// Every test here uses the one fixed port 8741, so they cannot run side by side. SetUp refuses to
// start on a taken port, and TearDown waits for it to be free, so that an engine left behind is
// reported by the test that left it.
class EngineSupervision : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
  // stranger's listener.
  void SetUp() override { ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741"; }
  void TearDown() override {
    EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, 5s)) << "8741 still taken after the test";
  }
  TempDir home_;
};

// Follows one engine from launch to exit: the snapshot, the environment and directory it was
// given, access with and without the token, and its end together with the program.
TEST_F(EngineSupervision, ShippedEngineIsLaunchedAndStoppedAtExit) {
  // The key is given to the program only to check below that the engine does not inherit it.
  KernoServe kerno(home_.path(), {{"KERNO_POSTPROCESS_API_KEY", "sk-test-0123456789abcdef"}});
  json snap = kerno.snapshot_when(settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  EXPECT_EQ(snap["activeExecutable"], "kerno-asr-sidecar");
  EXPECT_EQ(snap["healthFresh"], true);
  EXPECT_EQ(snap["localTokenManaged"], true);
  EXPECT_FALSE(snap.contains("lastErrorCode"));
  const pid_t child = child_of(snap);
  // Fatal, because the /proc lookups and the liveness check below make sense only for a real
  // child's pid.
  ASSERT_GT(child, 1);

  SCOPED_TRACE("launch contract");
  auto env = process_environment(child);
  EXPECT_EQ(env["ASR_HOST"], "127.0.0.1");
  EXPECT_EQ(env["ASR_PORT"], "8741");
  const std::string token = env["KERNO_LOCAL_TOKEN"];
  // The part after "kerno-" is a version 4 UUID: the third group starts with 4, and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(token, std::regex("kerno-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << token;
  EXPECT_FALSE(env.contains("KERNO_POSTPROCESS_API_KEY"));
  // The /proc link shows a resolved path, so the expected directory is made canonical before they
  // are compared.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/cwd"),
            fs::canonical(fs::path(engine_executable()).parent_path()));
  // Comparing the whole dump also proves that a successful report carries no detail.
  EXPECT_EQ(kerno.value("bundled_asr_launch_report").dump(), R"({"attempted":true,"success":true})");
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_spawn " + engine_executable()));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_health_ok"));

  SCOPED_TRACE("token and proxy");
  // A direct request without a token gets 401, while the warm-up sent through the program's own
  // proxy command succeeds, though the test passes no token there either.
  auto unauthenticated = engine_get("/v1/models/catalog");
  ASSERT_TRUE(unauthenticated);
  EXPECT_EQ(unauthenticated->first, 401);
  json warmup = kerno.value("asr_loopback_request", {{"path", "/v1/models/warmup"}, {"method", "post"}});
  EXPECT_GE(warmup.value("status", 0), 200);
  EXPECT_LT(warmup.value("status", 0), 300);
  json health = kerno.value("asr_loopback_request", {{"path", "/health"}});
  EXPECT_EQ(health["body"]["local_token_required"], true);

  // The shipped engine has its model on disk but not in memory: the first transcription loads it.
  EXPECT_TRUE(wait_until([&] { return log_has(home_, "INFO asr_warmup_deferred_until_transcribe"); }, 10s));
  // Checked after the launch, the proxied requests and the warm-up decision have had their chance
  // to log the token.
  EXPECT_EQ(desktop_log(home_).find(token), std::string::npos);

  SCOPED_TRACE("exit hook");
  EXPECT_EQ(kerno.stop(), 0);
  // Asked at once, without wait_until: the child must already be gone when the program has exited.
  EXPECT_FALSE(process_alive(child));
}

// Another kerno server, with its own home and the bundled engine switched off, plays the foreign
// program on 8741. Neither the first start nor a retry may displace it.
TEST_F(EngineSupervision, ForeignListenerBlocksStartAndRestartAndIsLeftAlone) {
  TempDir foreign_home;
  KernoServe foreign(foreign_home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}}, 8741);
  ASSERT_TRUE(port_8741_listening());
  KernoServe kerno(home_.path(), {});
  json snap = kerno.snapshot_when(settled);
  EXPECT_EQ(snap["phase"], "degraded");
  EXPECT_EQ(snap["lastErrorCode"], "port_foreign");
  EXPECT_EQ(kerno.value("bundled_asr_launch_report"),
            json({{"attempted", true}, {"success", false}, {"detail", "8741 端口被其他程序占用。"}}));

  // The retry command answers ok even though the restart is blocked; the refusal shows only in the
  // snapshot and the log.
  EXPECT_EQ(kerno.call("retry_bundled_asr_sidecar"), json({{"ok", true}, {"value", nullptr}}));
  snap = kerno.value("asr_supervisor_snapshot");
  // Still the first generation, so the blocked retry did not count as a launch.
  EXPECT_EQ(snap["launchGeneration"], 1);
  EXPECT_EQ(snap["phase"], "degraded");
  EXPECT_EQ(snap["lastErrorCode"], "port_foreign");
  EXPECT_TRUE(log_has(home_, "WARN bundled_sidecar_port_foreign_skip"));
  EXPECT_TRUE(log_has(home_, "WARN bundled_sidecar_port_foreign_restart_blocked"));

  // The supervisor goes first, so the next two checks prove that its exit hook spared the foreign
  // process. Stopping that one last frees the port for TearDown.
  EXPECT_EQ(kerno.stop(), 0);
  EXPECT_TRUE(process_alive(foreign.pid()));
  EXPECT_TRUE(port_8741_listening());
  foreign.stop();
}

// An engine that presents an older build is already listening. It must be ended and replaced by
// the shipped one, not adopted.
TEST_F(EngineSupervision, StaleEngineIsReplaced) {
  auto stale = start_engine({{"KERNO_ASR_SCRIPT_STALE_BUILD", "kerno-asr-sidecar 0.9.0 0000000000000000"}});
  KernoServe kerno(home_.path(), {});
  json snap = kerno.snapshot_when(settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  // Ready alone would also fit an adoption; a different pid shows that a new process serves the
  // port.
  EXPECT_NE(child_of(snap), stale->pid());
  EXPECT_TRUE(wait_until([&] { return !process_alive(stale->pid()); }, 5s));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_stale_refresh"));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_stale_killed"));
  auto directory = engine_get("/");
  ASSERT_TRUE(directory);
  // Asks the listener itself, so the replacement is proved by what answers on the port as well as
  // by the supervisor's account.
  EXPECT_NE(directory->second.find("prepare_model_async"), std::string::npos);
  EXPECT_EQ(kerno.stop(), 0);
}

// One external engine meets two supervisors in turn. The first knows its token and adopts it; the
// second does not and replaces it.
TEST_F(EngineSupervision, CurrentEngineIsAdoptedLeftRunningThenRefreshedWithoutItsToken) {
  auto external = start_engine({{"KERNO_LOCAL_TOKEN", "dev-token"}});
  {
    TempDir home;
    KernoServe adopter(home.path(), {{"KERNO_LOCAL_TOKEN", "dev-token"}});
    json snap = adopter.snapshot_when(settled);
    ASSERT_EQ(snap["phase"], "ready") << snap.dump();
    EXPECT_EQ(snap["executableSource"], "external_listener");
    // An adopted engine is not the supervisor's child, so no pid is reported for it.
    EXPECT_FALSE(snap.contains("managedChildPid"));
    EXPECT_EQ(snap["localTokenManaged"], true);
    EXPECT_EQ(adopter.value("asr_loopback_request", {{"path", "/v1/models/catalog"}})["status"], 200);
    EXPECT_TRUE(log_has(home, "INFO bundled_sidecar_already_healthy"));
    EXPECT_EQ(adopter.stop(), 0);
  }
  // The adopter has exited by now; its exit hook must not stop an engine it did not launch.
  EXPECT_TRUE(process_alive(external->pid()));
  ASSERT_TRUE(engine_get("/health"));

  // Without the token, the same healthy listener is of no use to this supervisor, so it launches
  // its own engine.
  KernoServe kerno(home_.path(), {{"KERNO_LOCAL_TOKEN", std::nullopt}});
  json snap = kerno.snapshot_when(settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_token_mismatch_refresh"));
  EXPECT_TRUE(wait_until([&] { return !process_alive(external->pid()); }, 5s));
  EXPECT_EQ(kerno.stop(), 0);
}

// Short watchdog and idle settings bring the stop within the test's time; the 30s wait is an upper
// bound and ends as soon as the log line appears.
TEST_F(EngineSupervision, IdleEngineIsStopped) {
  KernoServe kerno(home_.path(), {{"KERNO_ASR_WATCHDOG_SEC", "5"}, {"KERNO_ASR_IDLE_STOP_SEC", "1"}});
  json snap = kerno.snapshot_when(settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const pid_t child = child_of(snap);
  EXPECT_TRUE(wait_until([&] { return log_has(home_, "INFO asr_idle_stop after_idle_sec=1"); }, 30s));
  // The phase is polled too, as it need not change at the same moment as the log line is written.
  snap = kerno.snapshot_when([](const json& s) { return s.value("phase", "") == "stopped"; }, 5s);
  EXPECT_EQ(snap["phase"], "stopped");
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  // The launch report keeps telling of the successful launch; an idle stop does not turn it into a
  // failure.
  EXPECT_EQ(kerno.value("bundled_asr_launch_report").dump(), R"({"attempted":true,"success":true})");
  EXPECT_FALSE(process_alive(child));
  EXPECT_FALSE(port_8741_listening());
  EXPECT_EQ(kerno.stop(), 0);
}

// The engine is told to exit with status 3 at once. The snapshot's code is health_timeout all the
// same, so the real cause has to be read from the log line with the exit status.
TEST_F(EngineSupervision, EngineThatExitsAtOnceFailsFastWithItsStatus) {
  KernoServe kerno(home_.path(), {{"KERNO_ASR_SCRIPT_EXIT_CODE", "3"}});
  json snap = kerno.snapshot_when(settled, 20s);
  EXPECT_EQ(snap["phase"], "degraded");
  EXPECT_EQ(snap["lastErrorCode"], "health_timeout");
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_exited_before_health status=exit status: 3"));
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_candidate_unhealthy " + engine_executable()));
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_all_candidates_failed"));
  json report = kerno.value("bundled_asr_launch_report");
  EXPECT_EQ(report["success"], false);
  // Only the beginning of the detail is fixed; what follows may vary.
  EXPECT_TRUE(report.value("detail", "").starts_with("已尝试启动安装包内的推理侧车"));
  EXPECT_EQ(kerno.stop(), 0);
}

}  // namespace
}  // namespace kerno::testing
