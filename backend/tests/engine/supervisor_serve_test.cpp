// The shipped engine under supervision: launch, adoption, refresh, foreign port, idle
// stop, warm-up and the exit hook, each through a running `kerno --serve`.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <regex>
#include <thread>

#include "kerno_test_paths.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Starts real program instances and engines on the fixed loopback port 8741 and checks who owns
// the engine at each step. A test usually waits for a settled supervisor snapshot, then compares
// it with the desktop log, with direct requests to the engine and with the state of the processes.
// Because the port is shared, the tests cannot run side by side, and each must leave it free.
// Engines started outside the program act as stale, adoptable or foreign listeners.
std::string desktop_log(const TempDir& home) { return read_file(data_root_for(home.path()) / "logs" / "desktop.log"); }

// The log is read afresh on each call, so this can be polled while the program is still writing.
bool log_has(const TempDir& home, const std::string& text) {
  return desktop_log(home).find(text) != std::string::npos;
}

// Gives 0 when the snapshot has no child, which is why callers that go on to use the pid first
// require it to be above 1.
pid_t child_of(const json& snapshot) { return snapshot.value("managedChildPid", 0); }

// Guards the shared port on both sides of a test.
class EngineSupervision : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a listener it did not start.
  void SetUp() override { ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741"; }
  void TearDown() override {
    // Runs after the body's local objects are gone, so the programs and engines they held have had
    // their chance to end.
    EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, 5s)) << "8741 still taken after the test";
  }
  TempDir home_;
};

TEST_F(EngineSupervision, ShippedEngineIsLaunchedAndStoppedAtExit) {
  // Credentials under many kinds of name, and two URLs with a password inside. None of these
  // variables may reach the engine's environment, which is read back from the running process
  // below.
  const Env secrets = {{"KERNO_POSTPROCESS_API_KEY", "sk-test-0123456789abcdef"},
                       {"DEEPGRAM_KEY", "dg-1"},
                       {"OPENAI_KEY", "sk-2"},
                       {"BEARER", "b-3"},
                       {"SESSION_COOKIE", "c-4"},
                       {"API_PASS", "p-5"},
                       {"HTTPS_PROXY", "http://user:pw@proxy.invalid:3128"},
                       {"DATABASE_URL", "postgres://user:pw@db.invalid/kerno"}};
  KernoServe kerno(home_.path(), secrets);
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  EXPECT_EQ(snap["activeExecutable"], "kerno-asr-sidecar");
  EXPECT_EQ(snap["healthFresh"], true);
  EXPECT_EQ(snap["localTokenManaged"], true);
  EXPECT_FALSE(snap.contains("lastErrorCode"));
  const pid_t child = child_of(snap);
  // A missing pid reads as 0, and the checks below need a real process.
  ASSERT_GT(child, 1);

  SCOPED_TRACE("launch contract");
  auto env = process_environment(child);
  EXPECT_EQ(env["ASR_HOST"], "127.0.0.1");
  EXPECT_EQ(env["ASR_PORT"], "8741");
  const std::string token = env["KERNO_LOCAL_TOKEN"];
  // The token is a fixed prefix and a random UUID: the 4 that opens the third group is the
  // version, and 8, 9, a or b opens the fourth as the variant.
  EXPECT_TRUE(std::regex_match(token, std::regex("kerno-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << token;
  for (const auto& [name, value] : secrets) EXPECT_FALSE(env.contains(name)) << name;
  // Shows that the environment is filtered, not emptied.
  EXPECT_TRUE(env.contains("PATH"));
  // The link under /proc gives a resolved path, so the expected folder has to be made canonical
  // before comparing.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/cwd"),
            fs::canonical(fs::path(engine_executable()).parent_path()));
  // Comparing the exact text also proves that a successful launch carries no detail member.
  EXPECT_EQ(kerno.value("bundled_asr_launch_report").dump(), R"({"attempted":true,"success":true})");
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_spawn " + engine_executable()));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_health_ok"));

  SCOPED_TRACE("token and proxy");
  // Asked directly without the token, the engine answers 401. The requests below go through the
  // program, which adds the token, and are accepted.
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
  // Checked after launch, requests and the warm-up decision have all been logged, so the token had
  // every chance to show up.
  EXPECT_EQ(desktop_log(home_).find(token), std::string::npos);

  SCOPED_TRACE("exit hook");
  EXPECT_EQ(kerno.stop(), 0);
  // No wait here: the program must have ended its engine before it exits itself.
  EXPECT_FALSE(process_alive(child));
}

TEST_F(EngineSupervision, ForeignListenerBlocksStartAndRestartAndIsLeftAlone) {
  TempDir foreign_home;
  // Another program instance serves on 8741 with its own engine switched off. It has its own data
  // root, so it is seen as a stranger on the port and not as a second instance.
  KernoServe foreign(foreign_home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"}}, 8741);
  ASSERT_TRUE(port_8741_listening());
  KernoServe kerno(home_.path(), {});
  json snap = kerno.snapshot_when(engine_settled);
  EXPECT_EQ(snap["phase"], "degraded");
  EXPECT_EQ(snap["lastErrorCode"], "port_foreign");
  EXPECT_EQ(kerno.value("bundled_asr_launch_report"),
            json({{"attempted", true}, {"success", false}, {"detail", "8741 端口被其他程序占用。"}}));

  // The blocked restart still reports ok with a null value; that nothing was started shows only in
  // the snapshot and the log.
  EXPECT_EQ(kerno.call("retry_bundled_asr_sidecar"), json({{"ok", true}, {"value", nullptr}}));
  snap = kerno.value("asr_supervisor_snapshot");
  // The generation stands at 1 after both the start and the restart, so the blocked restart did
  // not count as a launch.
  EXPECT_EQ(snap["launchGeneration"], 1);
  EXPECT_EQ(snap["phase"], "degraded");
  EXPECT_EQ(snap["lastErrorCode"], "port_foreign");
  // The start and the restart are blocked at different points and each leaves its own line.
  EXPECT_TRUE(log_has(home_, "WARN bundled_sidecar_port_foreign_skip"));
  EXPECT_TRUE(log_has(home_, "WARN bundled_sidecar_port_foreign_restart_blocked"));

  EXPECT_EQ(kerno.stop(), 0);
  EXPECT_TRUE(process_alive(foreign.pid()));
  EXPECT_TRUE(port_8741_listening());
  foreign.stop();
}

TEST_F(EngineSupervision, StaleEngineIsReplaced) {
  // This listener is an engine of ours, but it reports an older build, so it is replaced instead
  // of being treated as foreign.
  auto stale = start_engine({{"KERNO_ASR_SCRIPT_STALE_BUILD", "kerno-asr-sidecar 0.9.0 0000000000000000"}});
  KernoServe kerno(home_.path(), {});
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  // A ready phase alone could mean that the stale engine was adopted; the differing pid rules that
  // out.
  EXPECT_NE(child_of(snap), stale->pid());
  EXPECT_TRUE(wait_until([&] { return !process_alive(stale->pid()); }, 5s));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_stale_refresh"));
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_stale_killed"));
  auto directory = engine_get("/");
  ASSERT_TRUE(directory);
  // The answer must come from the new engine, whose directory lists this entry.
  EXPECT_NE(directory->second.find("prepare_model_async"), std::string::npos);
  EXPECT_EQ(kerno.stop(), 0);
}

TEST_F(EngineSupervision, CurrentEngineIsAdoptedLeftRunningThenRefreshedWithoutItsToken) {
  // The same external engine is met twice: first by a program that knows its token, then by one
  // that does not.
  auto external = start_engine({{"KERNO_LOCAL_TOKEN", "dev-token"}});
  {
    // A data root of its own, so the second program below starts without anything stored by the
    // first.
    TempDir home;
    KernoServe adopter(home.path(), {{"KERNO_LOCAL_TOKEN", "dev-token"}});
    json snap = adopter.snapshot_when(engine_settled);
    ASSERT_EQ(snap["phase"], "ready") << snap.dump();
    EXPECT_EQ(snap["executableSource"], "external_listener");
    // An adopted engine is not a child of the program, so the snapshot names no pid for it.
    EXPECT_FALSE(snap.contains("managedChildPid"));
    EXPECT_EQ(snap["localTokenManaged"], true);
    // The catalog needs the token, so 200 shows that the adopter sends the one from its
    // environment.
    EXPECT_EQ(adopter.value("asr_loopback_request", {{"path", "/v1/models/catalog"}})["status"], 200);
    EXPECT_TRUE(log_has(home, "INFO bundled_sidecar_already_healthy"));
    EXPECT_EQ(adopter.stop(), 0);
  }
  // Stopping the adopter must spare the engine, since it did not start it. The second half also
  // depends on this.
  EXPECT_TRUE(process_alive(external->pid()));
  ASSERT_TRUE(engine_get("/health"));

  // With no token in its environment the program cannot use the running engine, so it replaces it
  // with one whose token it sets itself.
  KernoServe kerno(home_.path(), {{"KERNO_LOCAL_TOKEN", std::nullopt}});
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_token_mismatch_refresh"));
  EXPECT_TRUE(wait_until([&] { return !process_alive(external->pid()); }, 5s));
  EXPECT_EQ(kerno.stop(), 0);
}

TEST_F(EngineSupervision, IdleEngineIsStopped) {
  // Idle time is only looked at on a watchdog tick, so the stop comes at a tick about 5 s apart
  // and not after exactly 1 s.
  KernoServe kerno(home_.path(), {{"KERNO_ASR_WATCHDOG_SEC", "5"}, {"KERNO_ASR_IDLE_STOP_SEC", "1"}});
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const pid_t child = child_of(snap);
  EXPECT_TRUE(wait_until([&] { return log_has(home_, "INFO asr_idle_stop after_idle_sec=1"); }, 30s));
  // The log line may be visible before the snapshot changes, so the phase gets its own short wait.
  snap = kerno.snapshot_when([](const json& s) { return s.value("phase", "") == "stopped"; }, 5s);
  EXPECT_EQ(snap["phase"], "stopped");
  EXPECT_EQ(snap["executableSource"], "bundled_media");
  // An idle stop is not a failure: the report still counts the earlier launch as successful.
  EXPECT_EQ(kerno.value("bundled_asr_launch_report").dump(), R"({"attempted":true,"success":true})");
  EXPECT_FALSE(process_alive(child));
  EXPECT_FALSE(port_8741_listening());
  EXPECT_EQ(kerno.stop(), 0);
}

TEST_F(EngineSupervision, WokenEngineOutlastsTheNextWatchdogTicks) {
  // Ticks every 5 s (the shortest interval), idle stop after 12 s: once stopped, the engine is
  // woken, and the two or more ticks that follow within 12 s leave it running (a wake that did not
  // count as activity would be stopped by the first of them).
  KernoServe kerno(home_.path(), {{"KERNO_ASR_WATCHDOG_SEC", "5"}, {"KERNO_ASR_IDLE_STOP_SEC", "12"}});
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const auto stopped = [](const json& s) { return s.value("phase", "") == "stopped"; };
  // The first stop needs 12 s of idling and then a tick. With ticks at 5, 10 and 15 s it would
  // come at 15 s, well within the limit.
  snap = kerno.snapshot_when(stopped, 60s);
  ASSERT_EQ(snap["phase"], "stopped") << snap.dump();

  // Taken before the wake and on the system clock in milliseconds, so it can be compared with the
  // times in the snapshot.
  const std::int64_t woken_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(kerno.call("try_start_bundled_asr_sidecar"), json({{"ok", true}, {"value", nullptr}}));
  // Read without waiting: the wake command returns only once the engine is ready.
  snap = kerno.value("asr_supervisor_snapshot");
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_GE(snap.value("lastActivityMs", std::int64_t{0}), woken_at) << "the wake counts as activity";
  const pid_t woken = child_of(snap);
  ASSERT_GT(woken, 1);
  snap = kerno.snapshot_when(stopped, 60s);
  ASSERT_EQ(snap["phase"], "stopped") << snap.dump();
  // The last transition is the second stop. A stop at the first tick after the wake would give
  // about 5000 at most, while a full idle period gives 12000 or more.
  EXPECT_GE(snap.value("lastTransitionMs", std::int64_t{0}) - woken_at, 12000) << snap.dump();
  EXPECT_TRUE(wait_until([&] { return !process_alive(woken); }, 10s));
  const std::string log = desktop_log(home_);
  std::size_t stops = 0;
  // Searching on from one past the last match counts each line once.
  for (auto at = log.find("INFO asr_idle_stop"); at != std::string::npos; at = log.find("INFO asr_idle_stop", at + 1))
    ++stops;
  // Exactly one stop before the wake and one after it.
  EXPECT_EQ(stops, 2u);
  EXPECT_EQ(kerno.stop(), 0);
}

TEST_F(EngineSupervision, EngineThatExitsAtOnceFailsFastWithItsStatus) {
  KernoServe kerno(home_.path(), {{"KERNO_ASR_SCRIPT_EXIT_CODE", "3"}});
  // The engine exits with status 3 before it can listen. The shorter limit makes the test fail if
  // the program goes on waiting for a dead process.
  json snap = kerno.snapshot_when(engine_settled, 20s);
  EXPECT_EQ(snap["phase"], "degraded");
  // The snapshot uses the same code as for an engine that is too slow; only the log tells the exit
  // status.
  EXPECT_EQ(snap["lastErrorCode"], "health_timeout");
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_exited_before_health status=exit status: 3"));
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_candidate_unhealthy " + engine_executable()));
  EXPECT_TRUE(log_has(home_, "ERROR bundled_sidecar_all_candidates_failed"));
  json report = kerno.value("bundled_asr_launch_report");
  EXPECT_EQ(report["success"], false);
  EXPECT_TRUE(report.value("detail", "").starts_with("已尝试启动安装包内的推理侧车"));
  EXPECT_EQ(kerno.stop(), 0);
}

// A second process on the same data root, a kill of the program and listeners of other
// users or on other addresses.

TEST_F(EngineSupervision, SecondInstanceOnTheSameDataRootLeavesTheEngineToTheFirst) {
  // Both instances share one data root, so the first one owns the engine and the second must
  // neither replace nor stop it.
  KernoServe first(home_.path(), {});
  json snap = first.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const pid_t engine = child_of(snap);
  ASSERT_GT(engine, 1);
  {
    KernoServe second(home_.path(), {});
    // The line names the pid of the owner, which ties it to the first instance.
    EXPECT_TRUE(wait_until([&] { return log_has(home_, "INFO instance_engine_left_to_other_instance pid=" +
                                                           std::to_string(first.pid())); }, 10s));
    // Here the restart is refused outright, unlike with a foreign port, where the call reports ok.
    EXPECT_EQ(second.call("retry_bundled_asr_sidecar")["ok"], false);
    EXPECT_EQ(second.stop(), 0);
  }
  // A one-off command on the same data root succeeds without touching the engine.
  auto invoked = invoke(home_.path(), "try_start_bundled_asr_sidecar");
  EXPECT_EQ(invoked.exit_code, 0) << invoked.err;
  EXPECT_TRUE(log_has(home_, "INFO bundled_sidecar_left_to_other_instance"));

  EXPECT_TRUE(process_alive(engine));
  auto health = engine_get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->first, 200);
  snap = first.value("asr_supervisor_snapshot");
  EXPECT_EQ(snap["phase"], "ready");
  // The same pid and a working token show that the engine was not restarted behind the first
  // instance's back.
  EXPECT_EQ(child_of(snap), engine);
  EXPECT_EQ(first.value("asr_loopback_request", {{"path", "/v1/models/catalog"}})["status"], 200);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_FALSE(process_alive(engine));
}

TEST_F(EngineSupervision, KilledProgramLeavesNoEngineBehind) {
  struct Case {
    int signal;
    const char* name;
  };
  // The first three signals can be handled, so the program may clean up. SIGKILL cannot be caught,
  // so the engine has to go without any help from the program's exit code.
  for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}, Case{SIGKILL, "SIGKILL"}}) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // The engine waits before it listens, so the command is still waiting for it.
    BackgroundProcess program({KERNO_BINARY, "--invoke", "try_start_bundled_asr_sidecar"},
                              {{"XDG_DATA_HOME", home.path().string()}, {"KERNO_ASR_SCRIPT_START_DELAY_MS", "4000"}});
    std::vector<pid_t> engines;
    // The pids are noted while the program lives; once it has ended, its children could no longer
    // be found through it.
    ASSERT_TRUE(wait_until([&] { return !(engines = engine_children_of(program.pid())).empty(); }, 20s));
    ASSERT_EQ(::kill(program.pid(), c.signal), 0);
    // Once the program has ended (its exit path may take a while on a busy machine), its engine
    // goes with it.
    EXPECT_TRUE(wait_until([&] { return !process_alive(program.pid()); }, 60s));
    EXPECT_TRUE(wait_until([&] { return !process_alive(engines.front()); }, 30s)) << "the engine outlived the program";
    // The program has already ended here, so this collects its exit status.
    const int status = program.terminate();
    // Status 1 means that the program handled the signal and exited by itself. SIGKILL leaves no
    // such status to check.
    if (c.signal != SIGKILL) EXPECT_EQ(status, 1) << "the exit path did not run";
  }
}

// The system user that runs the foreign engine; null when it cannot be made here.
const passwd* other_user() {
  const char* user = "kerno-test-other";
  if (::getpwnam(user) == nullptr)
    std::system((std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + user + " >/dev/null 2>&1").c_str());
  // Looked up again because the user may have just been created. The entry lies in static storage
  // that a later getpwnam call may overwrite, so it should be used at once.
  return ::getpwnam(user);
}

// The shipped engine run by `other` on 8741 without a token, with extra settings.
std::unique_ptr<BackgroundProcess> foreign_engine(const passwd& other, Env extra = {}) {
  Env env = {{"ASR_HOST", "127.0.0.1"}, {"ASR_PORT", "8741"}, {"HOME", "/"}, {"TMPDIR", "/tmp"},
             {"KERNO_LOCAL_TOKEN", std::nullopt}};
  env.insert(extra.begin(), extra.end());
  // setpriv replaces itself with the engine, so the pid held here is the engine's own. Clearing
  // the groups leaves it no supplementary group of the user running the test.
  return std::make_unique<BackgroundProcess>(
      std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::to_string(other.pw_uid),
                               "--regid=" + std::to_string(other.pw_gid), "--clear-groups", engine_executable()},
      env);
}

TEST_F(EngineSupervision, ListenerOfAnotherUserIsNotAdopted) {
  const passwd* other = other_user();
  if (other == nullptr) GTEST_SKIP() << "cannot create the test user kerno-test-other (useradd failed)";
  auto foreign = foreign_engine(*other);
  // The foreign engine must be healthy first, so that its owner is the only reason left to reject
  // it.
  ASSERT_TRUE(wait_until([] { return engine_get("/health").has_value(); }, 30s)) << "the other user's engine did not start";

  KernoServe kerno(home_.path(), {});
  json snap = kerno.snapshot_when(engine_settled);
  EXPECT_EQ(snap["phase"], "degraded") << snap.dump();
  // The code is the same as for a port held by another program; only the log line tells the two
  // cases apart.
  EXPECT_EQ(snap["lastErrorCode"], "port_foreign");
  EXPECT_TRUE(log_has(home_, "WARN bundled_sidecar_port_other_user"));
  EXPECT_FALSE(log_has(home_, "INFO bundled_sidecar_already_healthy"));
  EXPECT_EQ(kerno.call("retry_bundled_asr_sidecar")["ok"], true);
  EXPECT_EQ(kerno.value("asr_supervisor_snapshot")["lastErrorCode"], "port_foreign");
  EXPECT_EQ(kerno.stop(), 0);
  // Neither the restart nor the program's exit may end a process of another user.
  EXPECT_TRUE(process_alive(foreign->pid()));
  foreign->terminate();
}

TEST_F(EngineSupervision, RecordingIsNeverSentToAnotherUsersListener) {
  const passwd* other = other_user();
  if (other == nullptr) GTEST_SKIP() << "cannot create the test user kerno-test-other (useradd failed)";
  TempDir sources;
  // Its mere existence would mean that a request was noted, so the test ends by checking that it
  // is absent.
  const fs::path request_log = sources.path() / "requests.jsonl";
  // The foreign engine would answer any upload with its scripted text, and notes each one.
  auto foreign = foreign_engine(*other, {{"KERNO_ASR_SCRIPT_SEGMENTS", R"([{"start_sec":0,"end_sec":0.8,"text":"foreign text"}])"},
                                         {"KERNO_ASR_SCRIPT_REQUEST_LOG", request_log.string()}});
  ASSERT_TRUE(wait_until([] { return engine_get("/health").has_value(); }, 30s)) << "the other user's engine did not start";
  // The other user needs access to this folder to write its request log. Without it the missing
  // log would prove nothing.
  fs::permissions(sources.path(), fs::perms::all, fs::perm_options::add);

  KernoServe kerno(home_.path(), {});
  ASSERT_EQ(kerno.snapshot_when(engine_settled)["lastErrorCode"], "port_foreign");
  const fs::path wav = sources.path() / "take.wav";
  write_silent_wav(wav, 1.0);
  const std::string project = kerno.value("create_empty_project", {{"name", "P"}})["id"];
  const json imported =
      kerno.value("import_audio_to_project", {{"projectId", project}, {"name", "take"}, {"srcPath", wav.string()}});
  // The import returns the whole project; the recording just added is the last of its files.
  const std::string file = imported["files"].back()["id"];

  // The direct and the background command both have to refuse before any audio is sent.
  for (const char* command : {"project_run_transcribe", "project_transcribe_async_start"}) {
    SCOPED_TRACE(command);
    json refused = kerno.call(command, {{"fileId", file}});
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    EXPECT_EQ(refused["error"], "127.0.0.1:8741 上的本机 ASR 属于其他用户，已拒绝向其发送录音。") << refused.dump();
  }
  EXPECT_FALSE(fs::exists(request_log));
  // The scripted text of the foreign engine must not have reached the file either.
  EXPECT_EQ(kerno.value("load_file", {{"fileId", file}})["segments"], json::array());
  EXPECT_EQ(kerno.stop(), 0);
  foreign->terminate();
}

}  // namespace
}  // namespace kerno::testing
