#pragma once
// Command "project_run_transcribe": one file transcribed in a single request to the local
// engine's synchronous endpoint or to an online service, then saved; the run can be
// cancelled by its request id.
#include <expected>
#include <optional>
#include <string>

#include "app/json.hpp"
#include "db_state.hpp"
#include "online_stt_bridge.hpp"
#include "project/transcribe_cancel_cmd.hpp"
#include "transcribe/run_outcome.hpp"

namespace kerno::transcribe::sync_run {

std::expected<run_outcome::RunTranscribeOutcome, std::string> project_run_transcribe(
    const DbState& state, project::transcribe_cancel_cmd::TranscribeCancelState& cancel_state,
    const std::string& file_id, const std::optional<std::string>& asr_base_url,
    const std::optional<online_stt_bridge::OnlineTranscribeBridge>& online,
    const std::optional<std::string>& request_id);

}  // namespace kerno::transcribe::sync_run
