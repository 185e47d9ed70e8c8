#pragma once
// Command "project_run_transcribe": one file transcribed in a single request to the local
// engine's synchronous endpoint or to an online service, then saved; the run can be
// cancelled by its request id.
#include <expected>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/online_bridge.hpp"
#include "transcription/run_outcome.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::sync_run {

std::expected<run_outcome::RunTranscribeOutcome, std::string> project_run_transcribe(
    const DbState& state, cancel_cmd::TranscribeCancelState& cancel_state,
    const std::string& file_id, const std::optional<std::string>& asr_base_url,
    const std::optional<online_bridge::OnlineTranscribeBridge>& online,
    const std::optional<std::string>& request_id);

}  // namespace kerno::transcription::sync_run
