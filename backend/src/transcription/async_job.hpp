#pragma once
// The asynchronous local run: the start uploads the audio as an engine job and parks the
// run under its job id; the front end polls the engine and reports progress and failures;
// the finalize fetches the result, saves it and closes the run.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "transcription/run_outcome.hpp"
#include "transcription/timeline.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::async_job {

struct TranscribeAsyncStartOutcome {
  std::string job_id;
};
// {"jobId"}.
void to_json(Json& j, const TranscribeAsyncStartOutcome& o);

// Command "project_transcribe_async_start".
std::expected<TranscribeAsyncStartOutcome, std::string> project_transcribe_async_start(
    const DbState& state, const std::string& file_id, const std::optional<std::string>& asr_base_url);

// Command "project_transcribe_async_finalize".
std::expected<run_outcome::RunTranscribeOutcome, std::string> project_transcribe_async_finalize(
    const DbState& state, const std::string& file_id, const std::string& job_id,
    const std::optional<std::string>& asr_base_url);

// Command "record_transcribe_timeline_poll_progress".
std::expected<void, std::string> record_transcribe_timeline_poll_progress(const DbState& state,
                                                                          const std::string& job_id,
                                                                          std::uint32_t window_index,
                                                                          std::uint32_t window_count);

// Command "record_transcribe_timeline_poll_failure".
std::expected<void, std::string> record_transcribe_timeline_poll_failure(const DbState& state,
                                                                         const std::string& job_id,
                                                                         const std::string& error_message);

// Command "get_last_transcribe_timeline".
std::optional<TranscribeTimelineSnapshot> get_last_transcribe_timeline(const DbState& state);

}  // namespace kerno::transcription::async_job
