/*
 * Posts an audio file to Deepgram and turns the answer into the transcript document. The key, the
 * URL, the clients and the file are checked first, so a failure there costs no request. The words
 * of the first alternative become timed words, segments are built from those, and both go into the
 * document. Cancellation is tested before the send, in the builder of each attempt and after the
 * send.
 */
#include "transcription/providers/deepgram.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/segment_normalize/vendor_words.hpp"
#include "transcription/segment_normalize/word_axis.hpp"
#include "utils/json_input.hpp"
#include "utils/media_type.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::deepgram {

namespace http = utils::http;
namespace normalize = transcription::segment_normalize;
using cancel_cmd::ensure_transcribe_not_cancelled;

std::string deepgram_authorization(std::string_view authorization) {
  const std::string value = utils::text::trim(authorization);
  // The lower-cased copy serves the prefix tests alone; the key is cut from the original, so
  // "BEARER AbC" becomes "Token AbC" with its letter case kept.
  const std::string lower = utils::text::ascii_lower(value);
  if (lower.starts_with("bearer ")) return "Token " + utils::text::trim(std::string_view(value).substr(7));
  if (lower.starts_with("token ")) return value;
  return "Token " + value;
}

std::string listen_url(const ProviderRun& run) {
  std::string url = utils::text::trim(run.bridge.transcribe_url);
  // A blank URL counts as unset. A given one is used with its own query, so the default's model
  // and formatting parameters do not apply to it.
  if (url.empty()) url = kDefaultListenUrl;
  return vocabulary::append_deepgram_keywords(url, run.vocabulary);
}

std::expected<Json, std::string> transcribe_deepgram(const ProviderRun& run) {
  // Also guards the dereference of the optional below.
  if (utils::text::trim(run.bridge.authorization.value_or("")).empty())
    return std::unexpected(std::string("Deepgram：需要 API Key（Bearer）"));
  const std::string authorization = deepgram_authorization(*run.bridge.authorization);
  const std::string url = listen_url(run);
  auto clients = clients_or_shared(run.clients);
  if (!clients) return std::unexpected(clients.error());
  // A trial run whose result is dropped: a missing, unreadable or oversized file is reported here,
  // before anything is logged or sent.
  if (auto body = octet_stream_body_from_file(run.audio_path); !body) return std::unexpected(body.error());
  const std::string media_type = utils::media_type::mime_type_for(run.audio_path);

  base::desktop_log::append_desktop_log_line(run.log_root, "INFO deepgram listen");
  if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
  // Each attempt opens the file afresh; a cancel between the two attempts ends the run.
  auto sent = send_stt_cloud_post(*clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
    auto body = octet_stream_body_from_file(run.audio_path);
    if (!body) return std::unexpected(body.error());
    // The abort probe lets a cancel end a transfer that is already running, which the checks
    // around the send cannot do.
    return http::HttpRequest{.method = "POST",
                             .url = url,
                             .headers = {{"Authorization", authorization}, {"Content-Type", media_type}},
                             .body_file = body->file,
                             .total_timeout = run.timeout(),
                             .should_abort = run.cancel.abort_probe()};
  });
  // Must come before the look at sent: an aborted transfer also leaves a transport error, and the
  // cancel message has to win.
  if (auto alive = ensure_transcribe_not_cancelled(run.cancel); !alive) return std::unexpected(alive.error());
  if (!sent) {
    if (sent.error().build_failed) return std::unexpected(sent.error().message);
    return std::unexpected(fmt::format("Deepgram 请求失败: {}", sent.error().message));
  }
  if (!sent->ok()) return std::unexpected(fmt::format("Deepgram HTTP {}", status_and_body_excerpt(*sent)));
  auto answer = utils::json_input::parse(sent->body);
  if (!answer) return std::unexpected(answer.error().message);
  const Json alternative = json_at(*answer, "/results/channels/0/alternatives/0");
  // An empty channel list ends here as well, since json_at gives null for any missing step.
  if (alternative.is_null())
    return std::unexpected(std::string("Deepgram 响应缺少 results.channels[0].alternatives[0]"));

  std::string transcript = string_field(alternative, "transcript").value_or("");
  std::vector<normalize::types::TimedWord> timed;
  std::vector<Json> segments;
  // Without a words array both lists stay empty, and kerno_value then makes one segment from the
  // transcript and adds its warning. As no duration is passed, that segment runs from 0.0 to 0.0.
  if (auto words = alternative.find("words"); words != alternative.end() && words->is_array()) {
    timed = normalize::vendor_words::deepgram_words_to_timed_words(*words);
    segments = normalize::word_axis::timed_words_to_segments(timed, normalize::types::online_default_options());
  }
  // Takes over segments and transcript; timed is left intact because the next line still needs it.
  Json document = kerno_value(std::move(segments), std::move(transcript), kEngine, std::nullopt, {});
  return normalize::types::with_timed_words(document, normalize::types::timed_words_to_json(timed));
}

}  // namespace kerno::transcription::providers::deepgram
