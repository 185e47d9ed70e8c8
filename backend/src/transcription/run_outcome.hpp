#pragma once
// From an engine answer that holds segments to the run's outcome: merged warnings,
// window count, the save, and the re-read file.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/types.hpp"
#include "transcription/timeline.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::run_outcome {

struct RunTranscribeOutcome {
  storage::types::FileDetail detail;
  std::string engine;
  std::vector<std::string> warnings;
  std::optional<TranscribeTimelineSnapshot> transcribe_timeline;
};

// {"detail", "engine", "warnings", "transcribe_timeline" (left out when absent)}.
void to_json(Json& j, const RunTranscribeOutcome& o);

struct AnswerContext {
  std::string file_id;
  std::vector<std::string> vocabulary_warnings;
  bool hotwords_truncated = false;
  std::optional<double> duration_sec;
};

// Fails with "响应缺少 segments 数组", the save step's message or the re-read's error.
std::expected<RunTranscribeOutcome, std::string> save_engine_answer(const DbState& state, const Json& answer,
                                                                    const AnswerContext& context,
                                                                    TranscribeTimelineRecorder& record);

// Closes the record as a success, writes it and puts its snapshot into the outcome.
void close_as_success(const DbState& state, RunTranscribeOutcome& outcome, TranscribeTimelineRecorder& record);

// Records the failure (a cancellation closes the record as cancelled), writes the record
// and hands the message back.
std::string close_as_failure(const DbState& state, std::string message, TranscribeTimelineRecorder& record);

}  // namespace kerno::transcription::run_outcome
