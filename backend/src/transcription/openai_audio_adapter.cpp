/*
 * Sends one recording to a transcription endpoint and turns the reply into the transcript
 * document. The address and authorization are checked before the audio part is built; the form
 * then goes out through the proxied client, and only a successful, parseable reply reaches the
 * converter. The converter needs nothing from the run, so it works on a parsed answer alone.
 * Failures travel back as the unexpected string, and connection, HTTP and JSON failures are also
 * written to the run's log.
 */
#include "transcription/openai_audio_adapter.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/segment_normalize/vendor_words.hpp"
#include "transcription/segment_normalize/word_axis.hpp"
#include "utils/http.hpp"
#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::openai_audio_adapter {

namespace http = utils::http;
namespace normalize = transcription::segment_normalize;
using cancel_cmd::ensure_transcribe_not_cancelled;
using base::desktop_log::append_desktop_log_line;

std::expected<Json, std::string> transcribe_openai_native(const providers::ProviderRun& run) {
  const std::string url = utils::text::trim(run.bridge.transcribe_url);
  if (url.empty()) return std::unexpected(std::string("在线转写 URL 为空"));
  if (!online_bridge::is_allowed_stt_transcribe_url(url))
    return std::unexpected(std::string(online_bridge::kUrlNotAllowed));
  const std::string authorization = utils::text::trim(run.bridge.authorization.value_or(""));
  if (authorization.empty()) return std::unexpected(std::string("OpenAI 转写需要 Authorization（Bearer Token）。"));
  auto clients = providers::clients_or_shared(run.clients);
  if (!clients) return std::unexpected(clients.error());

  auto file = providers::multipart_part_from_file(run.audio_path);
  if (!file) return std::unexpected(file.error());
  // The field name has to be set here, while `file` still holds the part: the request below moves
  // the part out.
  file->name = "file";
  // Two parts share the name `timestamp_granularities[]`, which is how a form carries a list. Both
  // are requested because the converter reads `words` as well as `segments`.
  http::HttpRequest request{.method = "POST",
                            .url = url,
                            .headers = {{"Authorization", authorization}},
                            .multipart = {std::move(*file),
                                          {.name = "model", .data = kModel},
                                          {.name = "response_format", .data = "verbose_json"},
                                          {.name = "timestamp_granularities[]", .data = "word"},
                                          {.name = "timestamp_granularities[]", .data = "segment"}},
                            .total_timeout = run.timeout(),
                            .redirects_keep_host = true,
                            .should_abort = run.cancel.abort_probe()};
  if (auto prompt = vocabulary::openai_prompt(run.vocabulary))
    request.multipart.push_back({.name = "prompt", .data = *prompt});
  append_desktop_log_line(run.log_root, "INFO transcribe openai_native");
  if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());

  auto response = clients->proxied->send(request);
  // Checked again before the response is looked at: a cancel during the transfer can make the send
  // fail through `should_abort`, and the caller should then get the cancellation message, not a
  // connection error.
  if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
  if (!response) {
    append_desktop_log_line(run.log_root, fmt::format("ERROR openai transcribe connect {}", response.error().message));
    return std::unexpected(fmt::format("OpenAI 请求失败: {}", response.error().message));
  }
  if (!response->ok()) {
    // The caller's message carries the longer excerpt, while the log line gets only the status and
    // a redacted snippet of the body.
    const std::string excerpt = providers::status_and_long_excerpt(*response);
    const std::string status = utils::http::status_with_reason(response->status);
    append_desktop_log_line(run.log_root,
                            fmt::format("ERROR openai transcribe http {} {}", status,
                                        utils::log_redact::redact_http_body_snippet(response->body)));
    return std::unexpected(fmt::format("OpenAI HTTP {}", excerpt));
  }
  auto answer = utils::json_input::parse(response->body);
  if (!answer) {
    append_desktop_log_line(run.log_root, fmt::format("ERROR openai transcribe json {}", answer.error().message));
    return std::unexpected(answer.error().message);
  }
  return openai_verbose_json_to_kerno(*answer);
}

std::expected<Json, std::string> openai_verbose_json_to_kerno(const Json& answer) {
  if (auto error = answer.find("error"); error != answer.end() && error->is_object())
    return std::unexpected(fmt::format("OpenAI API: {}", string_field(*error, "message").value_or("unknown")));
  const auto duration = number_field(answer, "duration");
  std::string text = string_field(answer, "text").value_or("");

  std::vector<Json> segments;
  if (auto items = answer.find("segments"); items != answer.end() && items->is_array()) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      const Json& item = (*items)[i];
      const auto start = number_field(item, "start");
      // A segment without a start cannot be placed on the timeline, so it fails the whole
      // conversion. A missing end is milder: with start 4.2 and no end, the segment becomes 4.2 to
      // 4.2.
      if (!start) return std::unexpected(fmt::format("OpenAI segment {} 缺少 start", i));
      const double end = number_field(item, "end").value_or(*start);
      std::string item_text = utils::text::trim(string_field(item, "text").value_or(""));
      segments.push_back(normalize::types::segment_json(*start, end, std::move(item_text), "speech"));
    }
  }
  Json timed_words = Json::array();
  if (auto words = answer.find("words"); words != answer.end() && words->is_array()) {
    const auto timed = normalize::vendor_words::openai_words_to_timed_words(*words);
    timed_words = normalize::types::timed_words_to_json(timed);
    // With no segment or just one, the text has no useful division, so segments are rebuilt from
    // the words when there are any. One segment of 0 to 60 s with timed words is replaced; two
    // segments of 30 s are kept. The words are attached to the document in both cases.
    if (segments.size() < 2 && !timed.empty())
      segments = normalize::word_axis::timed_words_to_segments(timed, normalize::types::online_default_options());
  }
  return providers::provider_document(std::move(segments), std::move(text), kEngine, duration, kEmptyTextWarning,
                                       timed_words);
}

}  // namespace kerno::transcription::openai_audio_adapter
