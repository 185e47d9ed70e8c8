#pragma once
// What every online transcription adapter is given for one run: the bridge settings, the
// audio, the vocabulary, the cancellation and the clients and clock (replaced in tests).
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transcription/cancel_cmd.hpp"
#include "transcription/online_bridge.hpp"
#include "transcription/poll_wait.hpp"
#include "transcription/providers/native.hpp"
#include "transcription/vocabulary.hpp"

namespace kerno::transcription::providers {

struct ProviderRun {
  online_bridge::OnlineTranscribeBridge bridge{};
  std::filesystem::path audio_path{};
  vocabulary::SttVocabularyPlan vocabulary{};
  std::optional<double> audio_duration_sec{};  // probed; none when unknown
  cancel_cmd::CancelContext cancel{};
  std::filesystem::path log_root{};
  // Tests replace these; none means the process-wide clients.
  std::optional<SttClients> clients{};
  const poll_wait::PollClock* clock = &poll_wait::PollClock::system();

  std::chrono::seconds timeout() const { return online_bridge::online_timeout(bridge); }
};

// The given clients, else the process-wide pair.
std::expected<SttClients, std::string> clients_or_shared(const std::optional<SttClients>& clients);

// The normalised document of a provider's converted answer: without segments, a non-blank
// text becomes one "placeholder" segment over the duration, and no text at all adds
// `empty_warning`; "timed_words" (an array) is added when not empty.
Json provider_document(std::vector<Json> segments, std::string full_text, const char* engine,
                       std::optional<double> duration_sec, const char* empty_warning, const Json& timed_words);

// The first 500 characters of a refused answer's body, redacted: "{status} {reason}: {body}".
std::string status_and_long_excerpt(const utils::http::HttpResponse& response);

}  // namespace kerno::transcription::providers
