// The diagnosis's summary lines and its one blocking issue, from given findings.
#include <gtest/gtest.h>

#include "engine/setup_diagnose.hpp"

namespace kerno::testing {
namespace {

using namespace engine::setup_diagnose;
using engine::probe::AsrPortStatus;

// Goes through the real health parser instead of filling the struct, so the summary cases also
// depend on the JSON member names. The import flag is true throughout; `names` adds further
// members.
AsrSetupHealthSnapshot engine_up(bool ffmpeg, bool ready, bool required_cached, bool default_cached,
                                 const Json& names = Json::object()) {
  Json health{{"ffmpeg_ok", ffmpeg}, {"funasr_import_ok", true}, {"funasr_ready", ready},
              {"funasr_required_models_cached", required_cached}, {"funasr_default_model_cached", default_cached}};
  // Members of `names` replace those of the same name above; the default empty object changes
  // nothing.
  health.update(names);
  return health_snapshot_from_value(health);
}

// With these members the texts name the engine and model in place of the general wording:
// "PocketSphinx 运行时已加载" instead of "识别引擎运行时已加载".
const Json kPocketSphinx{{"engine", "PocketSphinx"}, {"model_label", "PocketSphinx 英语模型（en-US）"}};

TEST(DiagnoseSummary, FirstIssueWinsAndLinesFollowTheSteps) {
  struct Case {
    const char* name;
    SummaryInputs in;
    std::vector<std::string> lines;
    // No value means that nothing blocks, even when some lines report something missing.
    std::optional<std::string> issue;
  };
  // The port detail is passed on word for word: it is the input, the first line and the blocking
  // issue of the first case.
  const std::string foreign = "8741 已被其他服务占用（service=x，HTTP 200）。内置侧车无法同端口启动。";
  // Several cases hold two findings to fix their order. A foreign port wins over a missing engine.
  // Without FFmpeg the engine is also not ready, yet just FFmpeg is reported. A corrupt engine
  // outranks its failed launch, though both get a line. Missing weights alone do not block, as the
  // fourth case shows, so in the third the issue comes from the low disk. A case that sets no port
  // status counts as a free port.
  const std::vector<Case> cases = {
      {"foreign port, nothing installed",
       {.port_status = AsrPortStatus::Foreign, .port_detail = foreign, .integrity = "not_installed"},
       {foreign, "未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。"},
       foreign},
      {"shipped engine, nothing answered yet",
       {.bundled_available = true, .integrity = "unknown", .prepare_phase = "running", .prepare_job_id = "j1"},
       {"8741 端口空闲，可启动内置推理侧车。", "转写模型下载进行中（prepare running，job_id=j1）。",
        "安装包内已检测到内置侧车可执行文件。", "侧车完整性尚未确认，可尝试一键准备启动后再诊断。",
        "尚未连通 kerno-asr /health。"},
       std::nullopt},
      {"engine up without weights and low disk",
       {.port_status = AsrPortStatus::KernoAsr, .bundled_available = true, .integrity = "ok",
        .health = engine_up(true, true, false, false), .disk_low = true},
       {"本机 kerno-asr 已在 8741 响应 /health。", "安装包内已检测到内置侧车可执行文件。",
        "识别引擎运行时已加载（不含模型权重）。", "默认模型尚未下载，一键准备将拉取默认模型权重。",
        "模型缓存所在磁盘可用空间不足 500MB，下载可能失败。"},
       "磁盘空间不足，请先清理后再下载模型。"},
      {"engine that names itself, up without weights",
       {.port_status = AsrPortStatus::KernoAsr, .bundled_available = true, .integrity = "ok",
        .health = engine_up(true, true, false, false, kPocketSphinx)},
       {"本机 kerno-asr 已在 8741 响应 /health。", "安装包内已检测到内置侧车可执行文件。",
        "PocketSphinx 运行时已加载（不含模型权重）。", "默认模型尚未下载，一键准备将拉取 PocketSphinx 英语模型（en-US）。"},
       std::nullopt},
      {"engine that names itself, runtime not loaded",
       {.port_status = AsrPortStatus::KernoAsr, .bundled_available = true, .integrity = "ok",
        .health = engine_up(true, false, false, false, kPocketSphinx)},
       {"本机 kerno-asr 已在 8741 响应 /health。", "安装包内已检测到内置侧车可执行文件。",
        "ASR 已连通，但 PocketSphinx 未就绪（可能仍为 stub）。"},
       "PocketSphinx 未就绪。请使用「一键准备」重试侧车。"},
      {"engine up without FFmpeg",
       {.port_status = AsrPortStatus::KernoAsr, .bundled_available = true, .integrity = "ok",
        .health = engine_up(false, false, false, false)},
       {"本机 kerno-asr 已在 8741 响应 /health。", "安装包内已检测到内置侧车可执行文件。", "ASR 已连通，但未检测到 FFmpeg。"},
       "侧车内 FFmpeg 不可用。请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。"},
      {"corrupt shipped engine",
       {.port_status = AsrPortStatus::KernoAsr, .bundled_available = true, .integrity = "corrupt",
        .launch = {.attempted = true, .success = false, .detail = "8741 端口被其他程序占用。"}},
       {"本机 kerno-asr 已在 8741 响应 /health。", "安装包内已检测到内置侧车可执行文件。",
        "内置侧车包可能损坏（识别引擎资源缺失或 /health 异常）。需重新构建或应用内下载侧车（R3h-1）。",
        "内置侧车启动未成功：8741 端口被其他程序占用。"},
       "内置侧车包可能损坏（识别引擎资源缺失或 /health 异常）。需重新构建或应用内下载侧车（R3h-1）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Summary s = build_summary(c.in);
    // Whole lists are compared, so an extra line or a changed order fails as well.
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.blocking_issue, c.issue);
  }
}

TEST(DiagnoseSummary, HealthFlagsAreTrueOnlyForJsonTrue) {
  // The string "true" and the number 1 must read as false without an error; the real true beside
  // them shows that the parser does read the flags.
  auto h = health_snapshot_from_value(Json{{"ffmpeg_ok", "true"}, {"funasr_ready", 1}, {"selected_model_ready", true},
                                           {"transcription_mode", "funasr"}});
  EXPECT_FALSE(h.ffmpeg_ok);
  EXPECT_FALSE(h.funasr_ready);
  EXPECT_TRUE(h.selected_model_ready);
  EXPECT_EQ(h.transcription_mode, "funasr");
  // A health document that names no mode counts as "stub".
  EXPECT_EQ(health_snapshot_from_value(Json::object()).transcription_mode, "stub");
}

// The runtime status stays Missing throughout, so the results turn on the other four arguments.
TEST(DiagnoseSummary, IntegrityFromRuntimeAndHealth) {
  const AsrSetupHealthSnapshot up = engine_up(true, true, true, true);
  EXPECT_EQ(sidecar_integrity(RuntimeStatus::Missing, false, {}, AsrPortStatus::Free, {}), "not_installed");
  EXPECT_EQ(sidecar_integrity(RuntimeStatus::Missing, true, {.document = Json::object()}, AsrPortStatus::KernoAsr, up),
            "ok");
  // Something answers as the engine's port but gives status 500 and no document: that counts as
  // corrupt. With the port free and no answer, as in the last check, there is no evidence either
  // way and the result is "unknown".
  EXPECT_EQ(sidecar_integrity(RuntimeStatus::Missing, true, {.document = std::nullopt, .http_status = 500},
                              AsrPortStatus::KernoAsr, {}),
            "corrupt");
  EXPECT_EQ(sidecar_integrity(RuntimeStatus::Missing, true, {}, AsrPortStatus::Free, {}), "unknown");
}

}  // namespace
}  // namespace kerno::testing
