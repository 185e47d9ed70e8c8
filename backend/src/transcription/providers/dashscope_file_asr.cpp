/*
 * Runs one recording through a remote job: the audio is uploaded to temporary storage, a task is
 * submitted with its address, the task is polled until it ends, and the result document is
 * downloaded and parsed. Each step needs a value from the one before it: the storage address, the
 * task id, then the result address. The first error ends the run and is returned as text.
 * Cancellation is tested before submission and around each polling wait.
 */
#include "transcription/providers/dashscope_file_asr.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/providers/dashscope_file_asr_parse.hpp"
#include "transcription/providers/dashscope_upload.hpp"
#include "transcription/providers/dashscope_vocabulary.hpp"
#include "transcription/providers/provider_run.hpp"
#include "transcription/segment_normalize/types.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::dashscope_file_asr {

namespace http = utils::http;
using cancel_cmd::ensure_transcribe_not_cancelled;
using base::desktop_log::append_desktop_log_line;

namespace {

// Looks in the nested place first and falls back to the top level, so both answer shapes work. A
// nested value that is not a string counts as absent.
std::optional<std::string> task_field(const Json& answer, const char* output_pointer, const char* top_key) {
  if (auto nested = json_at(answer, output_pointer); nested.is_string()) return nested.get<std::string>();
  if (answer.is_object())
    if (auto top = string_field(answer, top_key)) return top;
  return std::nullopt;
}

std::string failure_reason(const Json& answer) {
  const Json output = json_at(answer, "/output");
  // The code is consulted only when `message` is absent. A message that is present but not a
  // string, such as null, leads straight to the generic text.
  const Json reason = output.is_object() && output.contains("message") ? output["message"] : json_at(answer, "/output/code");
  return reason.is_string() ? reason.get<std::string>() : std::string("转写失败");
}

Json submission_body(const std::string& oss_url, const std::optional<std::string>& vocabulary_id) {
  // The vocabulary key is added only when there is an id, so a run without hot words sends no such
  // parameter.
  Json parameters{{"channel_id", Json::array({0})}, {"language_hints", Json::array({"zh"})}};
  if (vocabulary_id) parameters["vocabulary_id"] = *vocabulary_id;
  return Json{{"input", Json{{"file_urls", Json::array({oss_url})}}}, {"model", kModel}, {"parameters", parameters}};
}

http::HttpRequest api_request(std::string method, std::string url, const std::string& api_key,
                              std::chrono::milliseconds timeout) {
  return http::HttpRequest{.method = std::move(method),
                           .url = std::move(url),
                           .headers = {{"Authorization", fmt::format("Bearer {}", api_key)},
                                       {"X-DashScope-OssResourceResolve", "enable"}},
                           .total_timeout = timeout};
}

}  // namespace

std::expected<Json, std::string> transcribe_dashscope_file_asr(const DashscopeRun& run) {
  auto api_key = dashscope_upload::dashscope_api_key(run.authorization);
  if (!api_key) return std::unexpected(api_key.error());
  auto resolved = clients_or_shared(run.clients);
  if (!resolved) return std::unexpected(resolved.error());
  const SttClients& clients = *resolved;
  const std::string model = kModel;

  auto oss_url = dashscope_upload::upload_dashscope_temp_oss_url(clients, *api_key, model, run.audio_path, run.log_root);
  if (!oss_url) return std::unexpected(oss_url.error());

  const bool has_hotwords = !utils::text::trim(run.vocabulary.hotwords).empty();
  std::optional<std::string> vocabulary_id;
  if (has_hotwords) {
    auto synced =
        dashscope_vocabulary::sync_dashscope_vocabulary(clients, run.authorization, run.vocabulary, run.log_root);
    // An error from the sync ends the run, but an answer without an id does not: the task is then
    // submitted without hot words and the document carries a warning.
    if (!synced) return std::unexpected(synced.error());
    vocabulary_id = *synced;
  }

  const std::string body = submission_body(*oss_url, vocabulary_id).dump();
  append_desktop_log_line(run.log_root, fmt::format("INFO dashscope file_asr submit model={} vocabulary={}", model,
                                                    vocabulary_id.value_or("none")));
  // Last check before the task is created; from then on a cancel only stops the waiting here, as
  // no request is sent to end the remote task.
  if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());

  // The request is made inside a callback, which copies `body` and does not move it, so building
  // it again would give the same content. Despite the helper's name, this one is a POST.
  auto submitted = send_stt_cloud_get(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    auto request = api_request("POST", fmt::format("{}/api/v1/services/audio/asr/transcription",
                                                   dashscope_upload::kDashscopeApiOrigin),
                               *api_key, run.online_timeout);
    request.headers.emplace_back("Content-Type", "application/json");
    // Asks for a background task, so the answer carries a task id to poll and not the transcript.
    request.headers.emplace_back("X-DashScope-Async", "enable");
    request.body = body;
    return request;
  });
  auto submit_answer = dashscope_upload::dashscope_json_answer(submitted, "百炼文件转写提交失败", "百炼文件转写");
  if (!submit_answer) return std::unexpected(submit_answer.error());
  auto task_id = task_field(*submit_answer, "/output/task_id", "task_id");
  if (!task_id) return std::unexpected(std::string("百炼文件转写未返回 task_id"));

  // The limit counts from the accepted submission, so upload and vocabulary time do not use it up.
  const auto deadline = run.clock->now() + run.online_timeout;
  const std::string query_url = fmt::format("{}/api/v1/tasks/{}", dashscope_upload::kDashscopeApiOrigin,
                                            utils::text::percent_encode(*task_id));
  Json task;
  for (;;) {
    if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
    // The limit is tested before the wait, so a last query may start slightly late. With 600 s, a
    // check at 599 s passes, the query goes out at about 601 s, and only the next round reports
    // the timeout.
    if (run.clock->now() > deadline) return std::unexpected(std::string("百炼文件转写轮询超时"));
    if (auto waited = poll_wait::transcribe_poll_wait(kPollInterval, run.cancel, *run.clock);
        !waited)
      return std::unexpected(waited.error());
    // The wait can end just as the run is cancelled, and when there is no time left to sleep this
    // check still spares a query.
    if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
    auto queried = send_stt_cloud_get(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
      return api_request("GET", query_url, *api_key, kQueryTimeout);
    });
    auto answer = dashscope_upload::dashscope_json_answer(queried, "百炼任务查询失败", "百炼任务查询");
    if (!answer) return std::unexpected(answer.error());
    const auto status = task_field(*answer, "/output/task_status", "task_status");
    if (status == "SUCCEEDED") {
      task = std::move(*answer);
      break;
    }
    // Any other status, including a missing one, falls through to another round, so an unknown
    // state ends in the timeout and not in an endless loop.
    if (status == "FAILED" || status == "CANCELED")
      return std::unexpected(fmt::format("百炼文件转写: {}", failure_reason(*answer)));
  }

  const Json result_url = json_at(task, "/output/results/0/transcription_url");
  if (!result_url.is_string()) return std::unexpected(std::string("百炼任务成功但缺少 transcription_url"));
  // The address comes from the service's answer, so its host is checked before anything is
  // fetched. Redirects are turned off in the download for the same reason: they could lead to a
  // host that this check did not see.
  if (!dashscope_upload::is_allowed_dashscope_resource_url(result_url.get<std::string>()))
    return std::unexpected(std::string("百炼转写结果地址不在允许的 HTTPS 阿里云域名下"));
  append_desktop_log_line(run.log_root, "INFO dashscope file_asr fetch_result");

  // A pre-signed storage address: the API key is not sent there.
  auto downloaded = send_stt_cloud_get(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    return http::HttpRequest{.method = "GET",
                             .url = utils::text::trim(result_url.get<std::string>()),
                             .total_timeout = kDownloadTimeout,
                             .follow_redirects = false};
  });
  auto result = dashscope_upload::dashscope_json_answer(downloaded, "百炼转写结果下载失败", "百炼转写结果");
  if (!result) return std::unexpected(result.error());
  auto parsed = dashscope_file_asr_parse::parse_funasr_file_transcription(*result);
  if (!parsed) return std::unexpected(parsed.error());
  append_desktop_log_line(run.log_root, fmt::format("INFO dashscope file_asr segments={} full_text_len={}",
                                                    parsed->segments.size(), utils::text::char_count(parsed->full_text)));

  std::vector<std::string> warnings;
  // Warns only when hot words were wanted but no id came back; a run with blank hot words also has
  // no id, and that is normal.
  if (!vocabulary_id && has_hotwords) warnings.emplace_back("online_vocabulary_sync_failed");
  Json doc = kerno_value(std::move(parsed->segments), std::move(parsed->full_text), fmt::format("dashscope:{}:file", model),
                         parsed->duration_sec, std::move(warnings));
  return segment_normalize::types::with_timed_words(doc, parsed->timed_words);
}

}  // namespace kerno::transcription::providers::dashscope_file_asr
