/*
 * Helpers shared by transcription adapters: one settles which clients a run uses, one turns
 * converted segments and text into the transcript document, and one words a refused HTTP answer.
 */
#include "transcription/providers/provider_run.hpp"

#include <fmt/format.h>

#include "transcription/segment_normalize/types.hpp"
#include "utils/http.hpp"
#include "utils/log_redact.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers {

std::expected<SttClients, std::string> clients_or_shared(const std::optional<SttClients>& clients) {
  if (clients) return *clients;
  return shared_clients();
}

Json provider_document(std::vector<Json> segments, std::string full_text, const char* engine,
                       std::optional<double> duration_sec, const char* empty_warning, const Json& timed_words) {
  namespace types = segment_normalize::types;
  if (segments.empty()) {
    // Trimming works on a copy, so the document's full text keeps its outer blanks. With " hi "
    // and no duration, the placeholder is "hi" from 0 to 0.
    std::string trimmed = utils::text::trim(full_text);
    if (!trimmed.empty())
      segments.push_back(types::segment_json(0.0, duration_sec.value_or(0.0), std::move(trimmed), "placeholder"));
  }
  std::vector<std::string> warnings;
  // Tested again because the placeholder above may have filled the list, and then no warning is
  // due.
  if (segments.empty()) warnings.emplace_back(empty_warning);
  Json document = kerno_value(std::move(segments), std::move(full_text), engine, duration_sec, std::move(warnings));
  return types::with_timed_words(document, timed_words);
}

std::string status_and_long_excerpt(const utils::http::HttpResponse& response) {
  return fmt::format("{}: {}", utils::http::status_with_reason(response.status),
                     utils::log_redact::redact_http_body_snippet(response.body));
}

}  // namespace kerno::transcription::providers
