/*
 * Builds the command rows for speech-to-text: stored keys and probes for online services, a raw
 * request to the engine, and transcription of a project file. Transcription has two paths. One is
 * a single `project_run_transcribe` call, which shares a `TranscribeCancelState` with the cancel
 * command; the other starts a job, has its poll progress or failure recorded by job id, and ends
 * with a finalize call.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "transcription/async_job.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/engine_cancel_proxy.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_probe.hpp"
#include "transcription/sync_run.hpp"

namespace kerno::bridge::rows {

// Rows for keys, probes and the loopback request use the `Asr` access set; those that work on
// project files or the timeline use `Project`. Four rows also carry `ReachesEngine{}`; the online
// probes do not.
std::vector<CommandRow> transcription_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace keys = transcription::online_api_key_cmd;
  // `requestId` is optional for the run but required by the cancel row, so a caller that wants to
  // cancel has to send an id with the run and repeat it. Start and finalize each take their own
  // `asrBaseUrl`, so a caller that sets it should send it to both. In the loopback row the app
  // handle and state come last: descriptors follow the handler's parameter order, so don't reorder
  // them to match the other rows.
  return {
      make_command("stt_save_api_key", Sync, Asr, keys::stt_save_api_key, State<DbState>{},
                   Arg<keys::SttSaveApiKeyRequest>{"req"}),
      make_command("stt_has_stored_api_key", Sync, Asr, keys::stt_has_stored_api_key, State<DbState>{},
                   Arg<keys::SttHasStoredApiKeyRequest>{"req"}),
      make_command("stt_delete_api_key", Sync, Asr, keys::stt_delete_api_key, State<DbState>{},
                   Arg<keys::SttDeleteApiKeyRequest>{"req"}),
      make_command("stt_probe_online_health", Async, Asr, transcription::online_probe::stt_probe_online_health, App{},
                   State<DbState>{}, Arg<transcription::online_probe::SttOnlineProbeRequest>{"req"}),
      make_command("stt_probe_xunfei_credentials", Async, Asr, transcription::online_probe::stt_probe_xunfei_credentials, App{},
                   State<DbState>{}, Arg<transcription::online_probe::SttXunfeiCredentialProbeRequest>{"req"}),
      make_command("asr_loopback_request", Async, Asr, ReachesEngine{}, transcription::engine_cancel_proxy::asr_loopback_request,
                   Arg<std::string>{"path"}, Arg<std::optional<std::string>>{"method"},
                   Arg<std::optional<Json>>{"body"}, Arg<std::optional<std::uint16_t>>{"port"},
                   Arg<std::optional<std::uint64_t>>{"timeoutMs"}, App{}, State<DbState>{}),
      make_command("project_run_transcribe", Async, Project, ReachesEngine{}, transcription::sync_run::project_run_transcribe, State<DbState>{},
                   State<transcription::cancel_cmd::TranscribeCancelState>{"cancelState"},
                   Arg<std::string>{"fileId"}, Arg<std::optional<std::string>>{"asrBaseUrl"},
                   Arg<std::optional<transcription::online_bridge::OnlineTranscribeBridge>>{"online"}, Arg<std::optional<std::string>>{"requestId"}),
      make_command("project_cancel_transcribe", Sync, Project, transcription::cancel_cmd::project_cancel_transcribe,
                   State<transcription::cancel_cmd::TranscribeCancelState>{"cancelState"},
                   Arg<std::string>{"requestId"}),
      make_command("project_transcribe_async_start", Async, Project, ReachesEngine{}, transcription::async_job::project_transcribe_async_start,
                   State<DbState>{}, Arg<std::string>{"fileId"}, Arg<std::optional<std::string>>{"asrBaseUrl"}),
      make_command("project_transcribe_async_finalize", Async, Project, ReachesEngine{},
                   transcription::async_job::project_transcribe_async_finalize, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<std::string>{"jobId"}, Arg<std::optional<std::string>>{"asrBaseUrl"}),
      make_command("record_transcribe_timeline_poll_progress", Sync, Project,
                   transcription::async_job::record_transcribe_timeline_poll_progress, State<DbState>{},
                   Arg<std::string>{"jobId"}, Arg<std::uint32_t>{"windowIndex"}, Arg<std::uint32_t>{"windowCount"}),
      make_command("record_transcribe_timeline_poll_failure", Sync, Project,
                   transcription::async_job::record_transcribe_timeline_poll_failure, State<DbState>{},
                   Arg<std::string>{"jobId"}, Arg<std::string>{"errorMessage"}),
      make_command("get_last_transcribe_timeline", Sync, Project, transcription::async_job::get_last_transcribe_timeline,
                   State<DbState>{}),
  };
}

}  // namespace kerno::bridge::rows
