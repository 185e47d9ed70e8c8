/*
 * Decides whether audio may go to the local engine, stopping at the first refusal.
 * assert_local_asr_ready_for_transcribe runs the sequence: address, pending launches and listener
 * owner come before any request, then "/health" is fetched and judged for engine, model and
 * language, and last "/" for the asynchronous route. The gate functions judge JSON already fetched
 * and do no I/O of their own. Nothing is cached, so each call asks the engine again.
 */
#include "transcription/local_gate.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "engine/bundled/port.hpp"
#include "engine/language.hpp"
#include "engine/local_token.hpp"
#include "engine/model.hpp"
#include "engine/probe.hpp"
#include "utils/http.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::local_gate {

namespace {

namespace http = utils::http;

constexpr const char* kNotReady =
    "本机 ASR 模型尚未就绪：请在「环境 → 本机 ASR」点「一键准备本机 ASR」，或重启应用以重新复制内置模型。";

// The result points into the caller's text and must not outlive it.
std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

struct EndpointTexts {
  const char* no_response;
  const char* bad_status;  // one "{}" for the status
  const char* unreadable;
  const char* not_json;
};

// Maps each way a GET can fail to the caller's sentence for that endpoint, so the transport's own
// error text is not shown.
std::expected<Json, std::string> get_json(const http::HttpClient& client, const std::string& url,
                                          const EndpointTexts& texts) {
  http::HttpRequest request;
  request.url = url;
  request.no_proxy = true;
  // Only the original address was checked as loopback; following a redirect could lead to another
  // host.
  request.follow_redirects = false;
  auto response = client.send(request);
  if (!response) {
    // A Body error means that an answer began but could not be read, which gets a different
    // sentence from no answer at all.
    if (response.error().kind == http::HttpErrorKind::Body) return std::unexpected(std::string(texts.unreadable));
    return std::unexpected(std::string(texts.no_response));
  }
  // The pattern is chosen at run time, so fmt cannot check it while compiling; a malformed one
  // would throw here.
  if (!response->ok()) return std::unexpected(fmt::format(fmt::runtime(texts.bad_status), response->status));
  auto parsed = utils::json_input::parse(response->body);
  if (!parsed) return std::unexpected(std::string(texts.not_json));
  return std::move(*parsed);
}

}  // namespace

std::string engine_base_url(const std::optional<std::string>& asr_base_url) {
  // value_or makes a temporary string that the view points into; copying within the same
  // expression keeps the result valid.
  return std::string(without_trailing_slashes(asr_base_url.value_or(kDefaultBaseUrl)));
}

std::expected<void, std::string> validate_local_asr_base_url(std::string_view base_url) {
  if (engine::local_token::is_asr_loopback_url(without_trailing_slashes(base_url))) return {};
  return std::unexpected(std::string("本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。"));
}

// The order decides which sentence the user sees: identity of the service first, then engine mode,
// FFmpeg, model readiness and finally which model is loaded. A missing "ffmpeg_ok" refuses just as
// false does.
std::expected<void, std::string> local_transcribe_gate_from_health(const Json& health,
                                                                   const std::optional<std::string>& preferred_model) {
  auto refuse = [](const char* text) { return std::unexpected(std::string(text)); };
  if (!health.is_object() || !engine::probe::is_kerno_asr_health_json(health))
    return refuse("本机 ASR 未就绪：8741 上的服务不是 kerno-asr。");
  if (string_field(health, "transcription_mode").value_or("") != "funasr")
    return refuse("本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。");
  if (!is_true(health, "ffmpeg_ok"))
    return refuse(
        "未检测到 FFmpeg，无法解码音频与生成波形。请在「环境 → 本机 ASR」点「重试内置侧车」或重新安装应用。");
  // Without "selected_model_ready" the two older signs decide together. Cached and ready passes on
  // to the checks below, ready but not cached gets the sentence about an incomplete model, and the
  // other two combinations get kNotReady.
  if (!is_true(health, "selected_model_ready")) {
    const bool ready = is_true(health, "ready_for_transcribe");
    if (is_true(health, "funasr_required_models_cached")) {
      if (!ready) return refuse(kNotReady);
    } else if (ready) {
      return refuse("所选模型尚未完全就绪。请在「环境 → 本机 ASR」点「一键准备本机 ASR」，必要时「应用并重启侧车」。");
    } else {
      return refuse(kNotReady);
    }
  }
  const std::string loaded = string_field(health, "funasr_loaded_model_id").value_or("");
  // Only an explicit false refuses; an absent field compares unequal to false and passes. With no
  // loaded model id this check is skipped as well.
  if (bool_field(health, "model_memory_matches_config") == false && !loaded.empty())
    return refuse("侧车模型权重尚未加载到内存；请在环境页完成模型准备或等待侧车预热完成。");
  const std::string expected = string_field(health, "funasr_model_id").value_or("");
  // Both ids are normalized before comparing, so two spellings that normalize alike do not refuse.
  // A blank preference counts as no preference.
  if (preferred_model) {
    std::string preferred = utils::text::trim(*preferred_model);
    if (!preferred.empty() && engine::model::normalize_hub_model_id(preferred) !=
                                  engine::model::normalize_hub_model_id(expected))
      return std::unexpected(fmt::format(
          "侧车当前模型（{}）与所选模型（{}）不一致；请先在环境页「应用并重启侧车」。", expected, preferred));
  }
  // Compares the ids exactly as "/health" reports them, and only when both are present: loaded "a"
  // with configured "b" refuses, an empty loaded id does not.
  if (!loaded.empty() && !expected.empty() && loaded != expected)
    return refuse("侧车正在切换模型权重，请稍候或在环境页重新「应用并重启侧车」后再转写。");
  return {};
}

std::expected<void, std::string> local_transcribe_gate_for_language(const Json& health, std::string_view language) {
  auto it = health.is_object() ? health.find("recognition_languages") : health.end();
  // A missing list or one that is not an array passes. An array without any string is judged and
  // refuses every language, "auto" included.
  if (!health.is_object() || it == health.end() || !it->is_array()) return {};
  std::vector<std::string> served;
  for (const auto& code : *it)
    if (code.is_string()) served.push_back(code.get<std::string>());
  if (std::ranges::find(served, language) != served.end() || (language == "auto" && !served.empty())) return {};
  std::string names;
  // Builds the list shown to the user: two served languages come out as their names joined by "、".
  // An empty result selects the other opening of the sentence below.
  for (const auto& code : served) names += (names.empty() ? "" : "、") + engine::language::language_name(code);
  return std::unexpected(fmt::format(
      "{}，无法识别所选的{}录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。",
      names.empty() ? std::string("本机 ASR 没有可用的识别语言") : "本机 ASR 只能识别" + names,
      engine::language::language_name(language)));
}

std::expected<void, std::string> local_transcribe_gate_from_directory(const Json& directory) {
  auto it = directory.is_object() ? directory.find("transcribe_async") : directory.end();
  // A substring test, so an entry that puts the method in front, such as "POST
  // /v1/transcribe/async", is accepted.
  if (directory.is_object() && it != directory.end() && it->is_string() &&
      it->get<std::string>().find("/v1/transcribe/async") != std::string::npos)
    return {};
  return std::unexpected(std::string(
      "侧车版本过旧，不支持增量转写（缺少 POST /v1/transcribe/async）。请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 ASR」；仍失败请重新安装应用。"));
}

std::expected<void, std::string> assert_local_asr_ready_for_transcribe(std::string_view base_url,
                                                                       const std::filesystem::path& app_data_root) {
  const std::string base(without_trailing_slashes(base_url));
  if (auto valid = validate_local_asr_base_url(base); !valid) return valid;
  namespace bundled = engine::bundled;
  // An engine this process is bringing up is waited for rather than reported missing.
  (void)bundled::launch_wait::wait_for_pending_launches(bundled::launch::launch_time_limit());
  // The result of the wait above is dropped because the checks from here on show whether an engine
  // is usable. Ownership is tested before the first request, so another user's listener receives
  // none from this function.
  if (bundled::port::loopback_listener_of_other_user(engine::probe::kEnginePort))
    return std::unexpected(std::string("127.0.0.1:8741 上的本机 ASR 属于其他用户，已拒绝向其发送录音。"));
  // The two 8 s limits apply to each of the two requests separately, and the wait for a launch
  // comes on top, so the whole check can take longer than 8 s.
  auto client = http::build_http_client(false, {std::chrono::seconds(8), std::chrono::seconds(8)});
  if (!client) return std::unexpected(client.error());
  auto health = get_json(**client, base + "/health",
                         {"无法连接本机 ASR（8741）。请确认侧车已启动。", "本机 ASR /health 返回 HTTP {}，无法开始转写。",
                          "读取本机 ASR /health 失败。", "本机 ASR /health 响应不是有效 JSON。"});
  if (!health) return std::unexpected(health.error());
  // Without the launch token of the process that manages the engine every upload is refused.
  if (bundled::launch_wait::engine_left_to_other_instance() && engine::probe::health_requires_local_token(*health) &&
      !engine::local_token::resolve_local_token_for_request())
    return std::unexpected(std::string(bundled::launch_wait::kOtherInstanceText));
  // Runs before the language gate, so that a foreign service or an unready model is reported first
  // rather than a language mismatch. The preferences are read afresh on each call and take effect
  // without a restart of the app.
  if (auto ok = local_transcribe_gate_from_health(*health, engine::model::read_hub_model_pref_for_app_root(app_data_root));
      !ok)
    return ok;
  if (auto ok = local_transcribe_gate_for_language(*health, engine::language::read_language_pref_for_app_root(app_data_root));
      !ok)
    return ok;
  // Asked last: health alone does not show whether this engine offers the asynchronous route.
  auto directory = get_json(**client, base + "/",
                            {"无法读取本机 ASR 服务目录（GET /）。", "本机 ASR GET / 返回 HTTP {}，无法确认增量转写能力。",
                             "读取本机 ASR GET / 失败。", "本机 ASR GET / 响应不是有效 JSON。"});
  if (!directory) return std::unexpected(directory.error());
  return local_transcribe_gate_from_directory(*directory);
}

}  // namespace kerno::transcription::local_gate
