/*
 * Runs one AssemblyAI transcription as a blocking sequence: check the settings, upload the file,
 * create a transcript for the returned URL, poll it by id and convert the result. The steps share
 * one request builder and one answer decoder, and the first failure ends the run with its message.
 * Cancellation is tested before and after the network steps, and a cancel seen after one takes
 * precedence over that step's own error. The conversion is a separate function that needs only the
 * transcript's JSON.
 */
#include "transcription/assemblyai_adapter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/segment_normalize/vendor_words.hpp"
#include "transcription/segment_normalize/word_axis.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::assemblyai_adapter {

namespace http = utils::http;
namespace normalize = transcription::segment_normalize;
using cancel_cmd::ensure_transcribe_not_cancelled;
using base::desktop_log::append_desktop_log_line;

namespace {

// One step's answer: the transport message, the refused status or the decoder's text.
std::expected<Json, std::string> step_answer(const std::expected<http::HttpResponse, providers::SttSendError>& sent,
                                             const char* transport_prefix, const char* status_prefix) {
  if (!sent) {
    // A build failure keeps its own message without the transport prefix, since the request never
    // went out; the upload's builder reports a cancel or an unreadable file this way.
    if (sent.error().build_failed) return std::unexpected(sent.error().message);
    return std::unexpected(fmt::format("{}: {}", transport_prefix, sent.error().message));
  }
  if (!sent->ok())
    return std::unexpected(fmt::format("{} HTTP {}", status_prefix, providers::status_and_body_excerpt(*sent)));
  auto parsed = utils::json_input::parse(sent->body);
  if (!parsed) return std::unexpected(parsed.error().message);
  return std::move(*parsed);
}

// A send on the proxied client alone (the create and the polls are never sent twice).
std::expected<http::HttpResponse, providers::SttSendError> send_once(const providers::SttClients& clients,
                                                                      const http::HttpRequest& request) {
  auto sent = clients.proxied->send(request);
  // The false marks a transport failure, so step_answer puts the step's prefix before the message.
  if (!sent) return std::unexpected(providers::SttSendError{false, sent.error().message});
  return std::move(*sent);
}

Json keyterms(const vocabulary::SttVocabularyPlan& plan) {
  Json terms = Json::array();
  // Terms past the limit are dropped in plan order; an empty plan gives an empty array, which the
  // caller leaves out of the request.
  for (std::size_t i = 0; i < plan.terms.size() && i < vocabulary::kAssemblyaiKeyterms; ++i)
    terms.push_back(plan.terms[i]);
  return terms;
}

}  // namespace

std::chrono::seconds overall_deadline(std::chrono::seconds timeout, std::optional<double> audio_duration_sec) {
  // Without a usable length the time-out stands alone. The finite check must come before the cast
  // below, as converting NaN or infinity to an integer is undefined.
  if (!audio_duration_sec || !std::isfinite(*audio_duration_sec) || *audio_duration_sec <= 0) return timeout;
  // Rounded up to whole seconds: a time-out of 120 s and a length of 90.2 s give 120 + 91 = 211 s.
  return timeout + std::chrono::seconds(static_cast<std::int64_t>(std::ceil(*audio_duration_sec)));
}

std::expected<Json, std::string> transcribe_assemblyai_native(const providers::ProviderRun& run) {
  // Trailing slashes are stripped because the paths appended below start with one; a value made up
  // of slashes alone ends up empty and is refused.
  std::string base = utils::text::trim(run.bridge.transcribe_url);
  while (base.ends_with('/')) base.pop_back();
  if (base.empty()) return std::unexpected(std::string("AssemblyAI base URL 为空"));
  if (!online_bridge::is_allowed_stt_transcribe_url(base))
    return std::unexpected(std::string("AssemblyAI base 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1"));
  const std::string api_key = utils::text::trim(run.bridge.authorization.value_or(""));
  if (api_key.empty()) return std::unexpected(std::string("AssemblyAI 缺少 authorization / API Key"));
  auto clients = providers::clients_or_shared(run.clients);
  if (!clients) return std::unexpected(clients.error());
  const auto& clock = *run.clock;
  const auto timeout = run.timeout();
  // Fixed before the upload, so upload time uses up part of it. It is tested only before each
  // poll's wait, so the run can pass it by one wait and one poll, about 2 + 30 s.
  const auto deadline = clock.now() + overall_deadline(timeout, run.audio_duration_sec);
  auto alive = [&] { return ensure_transcribe_not_cancelled(run.cancel); };
  // Common to the three steps: the key header, the step's own time limit and the abort probe,
  // which lets a cancel reach a transfer already under way.
  auto request = [&](std::string method, std::string url, std::chrono::milliseconds time_limit) {
    return http::HttpRequest{.method = std::move(method),
                             .url = std::move(url),
                             .headers = {{"authorization", api_key}},
                             .total_timeout = time_limit,
                             .redirects_keep_host = true,
                             .should_abort = run.cancel.abort_probe()};
  };

  append_desktop_log_line(run.log_root, "INFO transcribe assemblyai_upload");
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  // Built once and dropped, so that an unreadable file ends the run with its own message before
  // any request is sent.
  if (auto body = providers::octet_stream_body_from_file(run.audio_path); !body) return std::unexpected(body.error());
  // Each attempt opens the file afresh; a cancel between the two attempts ends the run.
  auto uploaded = providers::send_stt_cloud_post(*clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    auto body = providers::octet_stream_body_from_file(run.audio_path);
    if (!body) return std::unexpected(body.error());
    auto upload = request("POST", base + "/v2/upload", timeout);
    upload.headers.emplace_back("Content-Type", "application/octet-stream");
    upload.body_file = body->file;
    return upload;
  });
  // Tested before the answer is read, because an aborted transfer also looks like a failed send
  // and would otherwise be reported as an upload error.
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  auto upload_answer = step_answer(uploaded, "AssemblyAI 上传失败", "AssemblyAI 上传");
  if (!upload_answer) return std::unexpected(upload_answer.error());
  auto upload_url = string_field(*upload_answer, "upload_url");
  if (!upload_url) return std::unexpected(std::string("AssemblyAI 上传响应缺少 upload_url"));

  append_desktop_log_line(run.log_root, "INFO transcribe assemblyai_create");
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  Json create_body{{"audio_url", *upload_url}};
  if (Json terms = keyterms(run.vocabulary); !terms.empty()) create_body["keyterms_prompt"] = std::move(terms);
  auto create = request("POST", base + "/v2/transcript", timeout);
  create.headers.emplace_back("Content-Type", "application/json");
  create.body = create_body.dump();
  auto created = step_answer(send_once(*clients, create), "AssemblyAI 创建任务失败", "AssemblyAI 创建转写");
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  if (!created) return std::unexpected(created.error());
  auto id = string_field(*created, "id");
  if (!id) return std::unexpected(std::string("AssemblyAI 创建响应缺少 id"));

  // The id comes from the service's answer, so it is encoded before it becomes part of the path.
  // The same request is reused for each poll.
  const auto poll = request("GET", fmt::format("{}/v2/transcript/{}", base, utils::text::percent_encode(*id)),
                            kPollTimeout);
  // The wait comes before the first poll too. One failed poll ends the run, whereas a status that
  // is missing or is neither "error" nor "completed" leads to another round until the deadline.
  for (;;) {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (clock.now() > deadline) return std::unexpected(std::string("AssemblyAI 轮询超时"));
    if (auto waited = poll_wait::transcribe_poll_wait(kPollInterval, run.cancel, clock); !waited)
      return std::unexpected(waited.error());
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    auto answer = step_answer(send_once(*clients, poll), "AssemblyAI 轮询失败", "AssemblyAI 状态");
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (!answer) return std::unexpected(answer.error());
    const auto status = string_field(*answer, "status");
    if (status == "error")
      return std::unexpected(fmt::format("AssemblyAI: {}", string_field(*answer, "error").value_or("转写失败")));
    if (status == "completed") {
      append_desktop_log_line(run.log_root, "INFO transcribe assemblyai_completed");
      return assemblyai_transcript_json_to_kerno(*answer);
    }
  }
}

std::expected<Json, std::string> assemblyai_transcript_json_to_kerno(const Json& transcript) {
  // A non-empty error text fails the conversion even if the transcript also holds usable words; an
  // empty one is ignored.
  if (auto error = string_field(transcript, "error"); error && !error->empty())
    return std::unexpected(fmt::format("AssemblyAI: {}", *error));
  std::optional<double> duration;
  // A negative length becomes 0, while a missing one stays absent.
  if (auto seconds = number_field(transcript, "audio_duration")) duration = std::max(*seconds, 0.0);
  std::string text = string_field(transcript, "text").value_or("");

  std::vector<Json> segments;
  if (auto items = transcript.find("utterances"); items != transcript.end() && items->is_array()) {
    for (const Json& item : *items) {
      const double start = number_field(item, "start").value_or(0.0);
      // Times are in milliseconds here and in seconds in the segment: 1250 and 3400 become 1.25
      // and 3.4. A missing end repeats the start, giving a segment of zero length.
      const double end = number_field(item, "end").value_or(start);
      segments.push_back(normalize::types::segment_json(start / 1000.0, end / 1000.0,
                                                        utils::text::trim(string_field(item, "text").value_or("")),
                                                        "speech", or_null(number_field(item, "confidence"))));
    }
  }
  Json timed_words = Json::array();
  // Words are used only when no utterance gave a segment; otherwise the timed words passed on
  // below stay an empty array.
  if (auto words = transcript.find("words"); segments.empty() && words != transcript.end() && words->is_array()) {
    const auto timed = normalize::vendor_words::assemblyai_words_to_timed_words(*words);
    if (!timed.empty()) {
      timed_words = normalize::types::timed_words_to_json(timed);
      segments = normalize::word_axis::timed_words_to_segments(timed, normalize::types::online_default_options());
    }
  }
  return providers::provider_document(std::move(segments), std::move(text), kEngine, duration, kEmptyResultWarning,
                                       timed_words);
}

}  // namespace kerno::transcription::assemblyai_adapter
