// The model environment of a restarted engine and the setup diagnosis, against the real
// engine on 127.0.0.1:8741 (or with nothing there).
#include <gtest/gtest.h>

#include "engine/pack_fixture.hpp"
#include "engine/setup_diagnose.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace engine::setup_diagnose;

// The port is fixed, so each test needs it to itself. The application a test starts is local to
// its body and is gone before TearDown looks at the port; the home folder is a member and outlives
// both.
class OnEnginePort : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a foreign listener is never
  // mistaken for the engine under test.
  void SetUp() override { ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741"; }
  // The port may be let go slightly after the application has ended, hence a wait of up to 5
  // seconds instead of a single look.
  void TearDown() override { EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, 5s)); }
  TempDir home_;
};

TEST_F(OnEnginePort, RestartCarriesTheChosenModelAndLanguage) {
  // The entry has no value because the first engine is expected to run without this variable at
  // all.
  KernoServe kerno(home_.path(), {{"KERNO_FUNASR_MODEL", std::nullopt}});
  json snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const int first_child = snap.value("managedChildPid", 0);
  const fs::path models = data_root_for(home_.path()) / "models";
  auto env = process_environment(first_child);
  EXPECT_EQ(env["KERNO_MODELS_ROOT"], models.string());
  EXPECT_EQ(env["MODELSCOPE_CACHE"], (models / "modelscope").string());
  EXPECT_EQ(env["HF_HOME"], (models / "huggingface").string());
  EXPECT_EQ(env["KERNO_FUNASR_LANGUAGE"], "en");
  // Asked with contains, since reading a missing key with [] would insert it.
  EXPECT_FALSE(env.contains("KERNO_FUNASR_MODEL"));

  // Without restartSidecar the new language is stored but the running engine keeps its process. It
  // takes effect with the restart below, where the second child shows "auto".
  EXPECT_EQ(kerno.value("set_local_asr_recognition_language_pref", {{"language", "auto"}}), nullptr);
  EXPECT_EQ(kerno.value("asr_supervisor_snapshot")["managedChildPid"], first_child) << "no restart unless asked";
  // The blanks around the id are deliberate: the engine must receive "iic/custom-model" without
  // them.
  EXPECT_EQ(kerno.value("set_local_asr_hub_model_pref", {{"hubModelId", " iic/custom-model "}, {"restartSidecar", true}}),
            nullptr);
  snap = kerno.snapshot_when(engine_settled);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  const int second_child = snap.value("managedChildPid", 0);
  EXPECT_NE(second_child, first_child);
  env = process_environment(second_child);
  EXPECT_EQ(env["KERNO_FUNASR_MODEL"], "iic/custom-model");
  EXPECT_EQ(env["KERNO_FUNASR_LANGUAGE"], "auto");
  // The environment shows what the engine was given; its own /health answer shows that it took up
  // both values.
  json health = kerno.value("asr_loopback_request", {{"path", "/health"}})["body"];
  EXPECT_EQ(health["funasr_model_id"], "iic/custom-model");
  EXPECT_EQ(health["funasr_language"], "auto");

  SCOPED_TRACE("diagnosis with the shipped engine up");
  json report = kerno.value("asr_setup_diagnose");
  EXPECT_EQ(report["portStatus"], "kerno_asr");
  EXPECT_EQ(report["portDetail"], nullptr);
  EXPECT_EQ(report["bundledAvailable"], true);
  EXPECT_EQ(report["sidecarIntegrity"], "ok");
  EXPECT_EQ(report["blockingIssue"], nullptr) << report.dump();
  EXPECT_EQ(report["health"]["healthReachable"], true);
  EXPECT_EQ(report["supervisor"]["portStatus"], "kerno_asr");
  EXPECT_EQ(report["modelsRoot"], models.string());
  const auto lines = report["summaryLines"].get<std::vector<std::string>>();
  // Guards the three lookups below. Later lines are left unchecked, as they vary with the engine's
  // health and the disk.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "本机 kerno-asr 已在 8741 响应 /health。");
  EXPECT_EQ(lines[1], "安装包内已检测到内置侧车可执行文件。");
  EXPECT_EQ(lines[2], "最近一次内置侧车启动成功。");
  EXPECT_EQ(kerno.stop(), 0);
}

TEST_F(OnEnginePort, DiagnosisWithNoEngineAnywhere) {
  TempDir resources;
  TempDir data;
  // The resource folder is empty, so no shipped engine can be found, and the diagnosis must manage
  // with a null database pool.
  base::AppHandle app(base::AppConfig{.resource_dir = resources.path(), .worker_threads = 1, .blocking_threads = 1});
  const DbState state{.app_data_root = data.path(), .db_path = {}, .pool = nullptr};
  auto report = asr_setup_diagnose(app, state);
  ASSERT_TRUE(report) << report.error();
  Json j = *report;
  EXPECT_EQ(j["portStatus"], "free");
  EXPECT_EQ(j["portDetail"], "8741 端口无监听，可启动内置侧车。");
  EXPECT_EQ(j["bundledAvailable"], false);
  EXPECT_EQ(j["sidecarIntegrity"], "not_installed");
  // Comparing the dumped text shows that a launch never attempted has no detail member at all, not
  // even a null one.
  EXPECT_EQ(j["bundledLaunch"].dump(), R"({"attempted":false,"success":false})");
  EXPECT_EQ(j["supervisor"]["portStatus"], "free");
  EXPECT_EQ(j["health"]["transcriptionMode"], "stub");
  EXPECT_EQ(j["readyForTranscribe"], false);
  EXPECT_EQ(j["summaryLines"], Json({"8741 端口空闲，可启动内置推理侧车。",
                                     "未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。"}));
  EXPECT_EQ(j["blockingIssue"], "无可用侧车且 ASR 未连通。请先构建侧车，或通过应用内下载 / 修复语音识别组件。");
  // Json keeps insertion order, so this pins the order of the members too. It runs last on
  // purpose: [] on a missing name adds that name, and a lookup above of a member the report lacks
  // would show here as an extra key.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"portStatus", "portDetail", "bundledAvailable", "sidecarIntegrity",
                                            "bundledLaunch", "supervisor", "health", "modelsRoot", "diskFreeBytes",
                                            "diskLow", "readyForTranscribe", "summaryLines", "blockingIssue"}));
}

}  // namespace
}  // namespace kerno::testing
