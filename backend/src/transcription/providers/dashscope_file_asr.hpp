#pragma once
// One audio file transcribed by DashScope's asynchronous file transcription: upload, hot-word
// vocabulary, task submission, polling every 2 s, result download and parsing, answered as
// the normalised transcript document.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/cancel_cmd.hpp"
#include "transcription/poll_wait.hpp"
#include "transcription/providers/native.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::dashscope_file_asr {

inline constexpr const char* kModel = "fun-asr";
inline constexpr std::chrono::seconds kPollInterval{2};
inline constexpr std::chrono::seconds kQueryTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{60};

struct DashscopeRun {
  std::chrono::seconds online_timeout{600};
  std::filesystem::path audio_path;
  std::optional<std::string> authorization;  // the bridge's
  vocabulary::SttVocabularyPlan vocabulary;
  std::filesystem::path log_root;
  cancel_cmd::CancelContext cancel;
  // Tests replace these; none means the process-wide clients.
  std::optional<SttClients> clients;
  const poll_wait::PollClock* clock = &poll_wait::PollClock::system();
};

std::expected<Json, std::string> transcribe_dashscope_file_asr(const DashscopeRun& run);

}  // namespace kerno::transcription::providers::dashscope_file_asr
