/*
 * Builds a diagnosis of the local speech engine: who holds its port, whether its files look
 * intact, what it says about itself, and what the user should do next. `asr_setup_diagnose`
 * gathers the facts in order, with the port and health probe first, because the supervisor
 * snapshot, the integrity verdict and the health flags all use its result. `build_summary` then
 * turns those facts into readable lines and at most one blocking issue without probing anything
 * itself. An unreachable engine is a finding, not an error.
 */
#include "engine/setup_diagnose.hpp"

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "engine/bundled/candidates.hpp"
#include "engine/loopback_http.hpp"
#include "engine/model_seed.hpp"
#include "engine/runtime/install_support/disk_space.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::engine::setup_diagnose {

namespace fs = std::filesystem;
using engine::probe::AsrPortStatus;

namespace {

constexpr const char* kFfmpegIssue =
    "侧车内 FFmpeg 不可用。请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。";
constexpr const char* kNoFfmpegLine = "ASR 已连通，但未检测到 FFmpeg。";

// Any status other than "installed" and "corrupt" counts as missing.
RuntimeStatus installed_runtime_status(const fs::path& app_data_root) {
  const std::string status = runtime::integrity::inspect::inspect_installed_runtime(app_data_root).status;
  if (status == "installed") return RuntimeStatus::Installed;
  return status == "corrupt" ? RuntimeStatus::Corrupt : RuntimeStatus::Missing;
}

// Without registered launch state the result is a default-constructed report.
bundled::launch::BundledAsrLaunchReport launch_report_copy(base::AppHandle& app) {
  auto state = app.try_state<bundled::launch::BundledAsrLaunchState>();
  if (!state) return {};
  return bundled::launch::bundled_asr_launch_report(*state);
}

// `before`, the engine as it names itself (else the generic word), then `rest`; a reported
// (Latin) name is set off by spaces.
std::string engine_named(const AsrSetupHealthSnapshot& h, std::string_view before, std::string_view rest) {
  // With before "A" and rest "B", no reported name gives "A识别引擎B", while the name "abc" gives "A
  // abc B"; an empty `before` gives "abc B" with no leading space.
  if (!h.engine_name) return fmt::format("{}识别引擎{}", before, rest);
  return fmt::format("{}{}{} {}", before, before.empty() ? "" : " ", *h.engine_name, rest);
}

// Absent, non-string and whitespace-only values all give none, so a blank engine name falls back
// to the generic word in `engine_named`.
std::optional<std::string> non_blank_text(const Json& health, const char* key) {
  auto it = health.find(key);
  if (it == health.end() || !it->is_string()) return std::nullopt;
  std::string text = utils::text::trim(it->get<std::string>());
  return text.empty() ? std::nullopt : std::optional(text);
}

// Collects lines and keeps the first blocking issue.
struct SummaryBuilder {
  Summary out;
  void line(std::string text) { out.lines.push_back(std::move(text)); }
  // Later issues are dropped, so the order of checks in `build_summary` is also their priority.
  void issue(const std::string& text) {
    if (!out.blocking_issue) out.blocking_issue = text;
  }
  void line_and_issue(const std::string& text) {
    line(text);
    issue(text);
  }
};

}  // namespace

void to_json(Json& j, const AsrSetupHealthSnapshot& h) {
  j = Json::object();
  j["healthReachable"] = h.health_reachable;
  j["ffmpegOk"] = h.ffmpeg_ok;
  j["funasrImportOk"] = h.funasr_import_ok;
  j["funasrReady"] = h.funasr_ready;
  j["funasrDefaultModelCached"] = h.funasr_default_model_cached;
  j["funasrVadModelCached"] = h.funasr_vad_model_cached;
  j["funasrRequiredModelsCached"] = h.funasr_required_models_cached;
  j["readyForTranscribe"] = h.ready_for_transcribe;
  j["selectedModelReady"] = h.selected_model_ready;
  j["transcriptionMode"] = h.transcription_mode;
  // The key is written even when the engine gave no name, unlike a field that is left out.
  j["engineName"] = or_null(h.engine_name);
  j["modelLabel"] = or_null(h.model_label);
}

// Expects a document already recognized as the engine's health answer.
AsrSetupHealthSnapshot health_snapshot_from_value(const Json& health) {
  AsrSetupHealthSnapshot h;
  // Set by the mere existence of the document; a snapshot that never passed through here is how an
  // unreachable engine appears.
  h.health_reachable = true;
  h.ffmpeg_ok = is_true(health, "ffmpeg_ok");
  h.funasr_import_ok = is_true(health, "funasr_import_ok");
  h.funasr_ready = is_true(health, "funasr_ready");
  h.funasr_default_model_cached = is_true(health, "funasr_default_model_cached");
  h.funasr_vad_model_cached = is_true(health, "funasr_vad_model_cached");
  h.funasr_required_models_cached = is_true(health, "funasr_required_models_cached");
  h.ready_for_transcribe = is_true(health, "ready_for_transcribe");
  h.selected_model_ready = is_true(health, "selected_model_ready");
  // A missing or non-string mode keeps the field's default.
  if (auto mode = health.find("transcription_mode"); mode != health.end() && mode->is_string())
    h.transcription_mode = mode->get<std::string>();
  h.engine_name = non_blank_text(health, "engine");
  h.model_label = non_blank_text(health, "model_label");
  return h;
}

// Leaves a trace in one of three forms: a document for a recognized answer, an HTTP status for an
// error answer, or neither for no answer or an unrecognized one. `sidecar_integrity` relies on
// this distinction.
PortFinding probe_health_and_port() {
  namespace probe = engine::probe;
  auto response = loopback_http::loopback_get(loopback_http::kHealthUrl);
  if (!response) {
    // No HTTP answer does not prove the port is free, so the port itself is probed.
    auto port = probe::probe_asr_port_when_health_unreachable();
    return {port.status, port.detail, {}};
  }
  const auto status = static_cast<std::uint16_t>(response->status);
  if (!response->ok()) {
    auto port = probe::classify_asr_port_probe(status, response->body);
    // The status is kept because an error answer from our own engine is later read as damage.
    return {port.status, port.detail, {.document = std::nullopt, .http_status = status}};
  }
  auto document = utils::json_input::parse(response->body);
  // Moving the value out leaves `document` engaged, so the test below still tells whether parsing
  // succeeded. It also comes first there, so the null placeholder is not examined.
  Json parsed = document ? std::move(*document) : Json();
  if (!document || !probe::is_kerno_asr_health_json(parsed)) {
    auto port = probe::classify_asr_port_probe(status, response->body);
    return {port.status, port.detail, {}};
  }
  return {AsrPortStatus::KernoAsr, std::nullopt, {.document = std::move(parsed), .http_status = std::nullopt}};
}

// The first matching rule wins. A corrupt installed runtime outranks even a healthy answer, and
// with no runtime and no bundled engine the result is "not_installed" whatever answers on the
// port.
std::string sidecar_integrity(RuntimeStatus runtime, bool bundled_available, const HealthOutcome& outcome,
                              AsrPortStatus port, const AsrSetupHealthSnapshot& health) {
  if (runtime == RuntimeStatus::Corrupt) return "corrupt";
  if (runtime == RuntimeStatus::Missing && !bundled_available) return "not_installed";
  // The engine answers but cannot import its speech library: its package is incomplete although
  // the process runs.
  if (outcome.document) return health.funasr_import_ok ? "ok" : "corrupt";
  // Status 500 on a port classified as the engine's gives "corrupt"; the same status from a
  // foreign program falls through to "unknown".
  if (outcome.http_status && *outcome.http_status >= 400 && port == AsrPortStatus::KernoAsr) return "corrupt";
  return "unknown";
}

// Lines add up in the order of the checks, while only the first issue is kept, so moving a block
// can change which advice the user sees.
Summary build_summary(const SummaryInputs& in) {
  SummaryBuilder s;
  const bool runtime_installed = in.runtime == RuntimeStatus::Installed;
  switch (in.port_status) {
    case AsrPortStatus::Free:
      s.line("8741 端口空闲，可启动内置推理侧车。");
      break;
    case AsrPortStatus::KernoAsr:
      s.line("本机 kerno-asr 已在 8741 响应 /health。");
      break;
    case AsrPortStatus::Foreign: {
      const std::string text = in.port_detail.value_or("8741 已被其他程序占用。");
      s.line(text);
      // A foreign program blocks only when there is neither a bundled nor an installed engine;
      // otherwise it is just reported.
      if (!in.bundled_available && !runtime_installed) s.issue(text);
      break;
    }
  }
  if (in.installer_phase) s.line(fmt::format("本机 ASR 运行时安装进行中（阶段：{}）。", *in.installer_phase));
  if (in.prepare_phase) {
    // Begins with its own separator so that it can be left out cleanly: phase "running" with id 7
    // reads "prepare running，job_id=7" inside the brackets, and without an id just "prepare
    // running".
    const std::string job = in.prepare_job_id ? fmt::format("，job_id={}", *in.prepare_job_id) : std::string();
    if (*in.prepare_phase == "stale") s.line(fmt::format("转写模型下载可能已卡住（长时间无进度{}）。", job));
    else if (*in.prepare_phase == "running") s.line(fmt::format("转写模型下载进行中（prepare {}{}）。", *in.prepare_phase, job));
    else s.line(fmt::format("转写模型准备状态：{}。", *in.prepare_phase));
  }
  // A bundled engine takes precedence over an installed one, so at most one of the two is
  // described.
  if (in.bundled_available) {
    s.line("安装包内已检测到内置侧车可执行文件。");
    if (in.integrity == "corrupt")
      s.line_and_issue(fmt::format("内置侧车包可能损坏（{}）。需重新构建或应用内下载侧车（R3h-1）。",
                                   engine_named(in.health, "", "资源缺失或 /health 异常")));
    else if (in.integrity == "unknown")
      s.line("侧车完整性尚未确认，可尝试一键准备启动后再诊断。");
  } else if (in.runtime == RuntimeStatus::Installed) {
    s.line("应用数据目录已检测到已安装的侧车运行时。");
  } else if (in.runtime == RuntimeStatus::Corrupt) {
    s.line_and_issue("应用数据目录中的侧车运行时已损坏或不完整，请重新下载 / 修复语音识别组件。");
  } else {
    s.line("未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。");
    // An engine started some other way may still answer; then the missing files are mentioned but
    // do not block.
    if (!in.health.health_reachable)
      s.issue("无可用侧车且 ASR 未连通。请先构建侧车，或通过应用内下载 / 修复语音识别组件。");
  }
  if (in.launch.attempted) {
    // A failed launch without detail adds no line.
    if (in.launch.success) s.line("最近一次内置侧车启动成功。");
    else if (in.launch.detail) s.line(fmt::format("内置侧车启动未成功：{}", *in.launch.detail));
  }
  const auto& h = in.health;
  if (h.health_reachable) {
    if (!h.selected_model_ready) {
      // The engine library is loaded but the chosen model is not, so the remaining obstacle
      // checked here is FFmpeg.
      if (h.funasr_ready) {
        s.line(engine_named(h, "", "运行时已加载（不含模型权重）。"));
        if (!h.ffmpeg_ok) {
          s.line(kNoFfmpegLine);
          s.issue(kFfmpegIssue);
        }
      } else if (h.ffmpeg_ok) {
        // Without a reported name this reads "ASR 已连通，但识别引擎未就绪…".
        s.line(engine_named(h, "ASR 已连通，但", "未就绪（可能仍为 stub）。"));
        if (in.integrity != "corrupt") s.issue(engine_named(h, "", "未就绪。请使用「一键准备」重试侧车。"));
      } else {
        s.line(kNoFfmpegLine);
        s.issue(kFfmpegIssue);
      }
    } else {
      s.line("当前配置模型及必需辅助模型已齐备，可转写。");
    }
    // At most one cache remark is added, from most to least specific: required files present but
    // the chosen model not ready, the main model without its VAD helper, then no default model at
    // all.
    if (!h.selected_model_ready && h.funasr_required_models_cached) {
      s.line("磁盘上有模型缓存，但当前配置模型可能尚未齐备或未加载。");
    } else if (h.funasr_default_model_cached && !h.funasr_vad_model_cached) {
      s.line("默认转写模型已缓存，但辅助 VAD 模型尚未完成。");
      s.issue("默认模型缓存未完整完成，请继续执行一键准备或重新下载模型。");
    } else if (h.funasr_ready && !h.funasr_default_model_cached) {
      s.line(h.model_label ? fmt::format("默认模型尚未下载，一键准备将拉取 {}。", *h.model_label)
                           : std::string("默认模型尚未下载，一键准备将拉取默认模型权重。"));
    }
  } else if (!s.out.blocking_issue) {
    // Reached only when no earlier check has set an issue. "corrupt" can follow from an error
    // status on /health, and then saying nothing is connected would mislead.
    if (in.integrity != "corrupt") s.line("尚未连通 kerno-asr /health。");
    if (!in.bundled_available && !runtime_installed) s.issue("无法读取 ASR 能力。请先一键准备或重试内置侧车。");
  }
  if (in.disk_low) {
    s.line("模型缓存所在磁盘可用空间不足 500MB，下载可能失败。");
    // Low space blocks only while the engine is ready and required models are still to be
    // downloaded; with them cached, the warning line is enough.
    if (h.funasr_ready && !h.funasr_required_models_cached) s.issue("磁盘空间不足，请先清理后再下载模型。");
  }
  return s.out;
}

void to_json(Json& j, const AsrSetupReport& r) {
  j = Json::object();
  j["portStatus"] = r.port_status;
  j["portDetail"] = or_null(r.port_detail);
  j["bundledAvailable"] = r.bundled_available;
  j["sidecarIntegrity"] = r.sidecar_integrity;
  j["bundledLaunch"] = r.bundled_launch;
  j["supervisor"] = r.supervisor;
  j["health"] = r.health;
  j["modelsRoot"] = r.models_root;
  j["diskFreeBytes"] = or_null(r.disk_free_bytes);
  j["diskLow"] = r.disk_low;
  j["readyForTranscribe"] = r.ready_for_transcribe;
  j["summaryLines"] = r.summary_lines;
  j["blockingIssue"] = or_null(r.blocking_issue);
}

// Touches the network, the disk and the supervisor in turn, so it can take a while to return.
std::expected<AsrSetupReport, std::string> asr_setup_diagnose(base::AppHandle& app, const DbState& state) {
  AsrSetupReport report;
  const fs::path models_root = model_seed::models_root_for(state.app_data_root);
  report.models_root = utils::text::path_text(models_root);
  PortFinding port = probe_health_and_port();
  report.port_status = port.status;
  report.port_detail = port.detail;
  report.bundled_available = bundled::candidates::bundled_sidecar_resources_present(app);
  report.bundled_launch = launch_report_copy(app);

  // The variable may share the namespace's name: lookup before `::` skips variables, so the
  // qualified calls still reach the namespace.
  auto supervisor = supervisor::snapshot(app);
  // Uses this run's probe so that the supervisor part and the report's own port status cannot
  // disagree.
  supervisor.port_status = port.status;
  // The closure works on its own copy and is mutable because the enrichment changes it in place.
  auto enriched = base::blocking_task::run_blocking_task(app, [&app, copy = std::move(supervisor)]() mutable {
    supervisor::enrich_supervisor_artifact_jobs(copy, app);
    return copy;
  });
  // The only error this function returns itself; an unanswered probe or unknown disk space still
  // produces a report.
  if (!enriched) return std::unexpected(fmt::format("asr_setup_diagnose_enrich: {}", enriched.error()));
  report.supervisor = std::move(*enriched);

  const RuntimeStatus runtime = installed_runtime_status(state.app_data_root);
  // Without a document the health part keeps its defaults; it has to be filled before the
  // integrity check, which reads its import flag.
  if (port.outcome.document) report.health = health_snapshot_from_value(*port.outcome.document);
  report.sidecar_integrity =
      sidecar_integrity(runtime, report.bundled_available, port.outcome, port.status, report.health);
  report.disk_free_bytes = runtime::install_support::disk_space::disk_free_bytes(models_root);
  // Unknown free space is not treated as low, and neither is exactly the limit.
  report.disk_low = report.disk_free_bytes && *report.disk_free_bytes < kDiskLowBytes;

  // Built after the enrichment, since the install and prepare phases are read from the enriched
  // supervisor copy.
  Summary summary = build_summary({.port_status = report.port_status,
                                   .port_detail = report.port_detail,
                                   .bundled_available = report.bundled_available,
                                   .runtime = runtime,
                                   .integrity = report.sidecar_integrity,
                                   .launch = report.bundled_launch,
                                   .installer_phase = report.supervisor.lrc_install_phase,
                                   .prepare_phase = report.supervisor.prepare_phase,
                                   .prepare_job_id = report.supervisor.prepare_job_id,
                                   .health = report.health,
                                   .disk_low = report.disk_low});
  report.summary_lines = std::move(summary.lines);
  report.blocking_issue = std::move(summary.blocking_issue);
  // Based on the chosen model, not on the engine's own ready_for_transcribe flag, which is passed
  // on separately inside `health`.
  report.ready_for_transcribe = report.health.health_reachable && report.health.selected_model_ready;
  return report;
}

}  // namespace kerno::engine::setup_diagnose
