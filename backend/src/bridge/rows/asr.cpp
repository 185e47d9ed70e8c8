/*
 * Binds the speech recognition commands to their handlers: starting and watching the local engine,
 * its models and preferences, the CUDA download, and transcription runs. Each row pairs a command
 * name with a mode, a handler and descriptors saying where the handler's parameters come from: the
 * application, managed state or a named argument of the call. Nothing runs while the list is
 * built; the handlers are called later, when a command is dispatched. Work on one transcription is
 * spread over several commands, tied together by a requestId for direct runs and a jobId for
 * asynchronous jobs.
 */
#include "asr_setup/diagnose.hpp"
#include "asr_sidecar/bundled/launch.hpp"
#include "asr_sidecar/bundled/port.hpp"
#include "asr_sidecar/cuda_install/commands.hpp"
#include "asr_sidecar/loopback.hpp"
#include "asr_sidecar/supervisor.hpp"
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "local_asr_language.hpp"
#include "local_asr_model.hpp"
#include "project/asr_cache_cmd.hpp"
#include "project/asr_runtime_paths_cmd.hpp"
#include "project/bundled_asr_models_seed.hpp"
#include "project/install_cmd.hpp"
#include "project/transcribe_cancel_cmd.hpp"
#include "transcribe/async_job.hpp"
#include "transcribe/engine_cancel_proxy.hpp"
#include "transcribe/sync_run.hpp"

namespace kerno::dispatch {

// The mode decides what a row may hold up. Sync handlers share one command thread, so a slow one
// delays every sync command behind it, while Async handlers occupy a worker instead. Starting the
// engine, seeding models, the loopback request and the transcription runs are therefore Async, and
// reading a preference or a snapshot is Sync. Both preference setters are Async and take the
// application as well as an optional restartSidecar flag, whereas their getters need only the
// database state.
std::vector<CommandRow> asr_rows() {
  using enum Mode;
  namespace launch = asr_sidecar::bundled::launch;
  namespace supervisor = asr_sidecar::supervisor;
  // Descriptors follow the handler's parameter order, which differs between rows:
  // retry_bundled_asr_sidecar takes App before State, asr_cuda_sidecar_status the reverse.
  // Argument strings are the keys the page sends, so renaming one breaks its callers.
  // project_run_transcribe and project_cancel_transcribe share the cancelState object; the run is
  // on a worker, which leaves the command thread free to handle the cancel. The CUDA download and
  // its cancel are both Sync, so the cancel can run only once the download handler has returned,
  // and that handler must not block until the download ends.
  return {
      make_command("try_start_bundled_asr_sidecar", Async, project::install_cmd::try_start_bundled_asr_sidecar, App{}),
      make_command("retry_bundled_asr_sidecar", Async, project::install_cmd::retry_bundled_asr_sidecar, App{},
                   State<DbState>{}),
      make_command("bundled_asr_launch_report", Sync, launch::bundled_asr_launch_report,
                   State<launch::BundledAsrLaunchState>{}),
      make_command("asr_supervisor_snapshot", Sync, supervisor::asr_supervisor_snapshot,
                   State<supervisor::AsrSupervisorState>{}),
      make_command("asr_loopback_request", Async, transcribe::engine_cancel_proxy::asr_loopback_request,
                   Arg<std::string>{"path"}, Arg<std::optional<std::string>>{"method"},
                   Arg<std::optional<Json>>{"body"}, Arg<std::optional<std::uint16_t>>{"port"},
                   Arg<std::optional<std::uint64_t>>{"timeoutMs"}, App{}, State<DbState>{}),
      make_command("kill_loopback_asr_listeners_cmd", Sync, asr_sidecar::bundled::port::kill_loopback_asr_listeners_cmd),
      make_command("seed_bundled_asr_models_if_needed", Async,
                   project::bundled_asr_models_seed::seed_bundled_asr_models_if_needed, App{}, State<DbState>{}),
      make_command("asr_model_cache_info", Sync, project::asr_cache_cmd::asr_model_cache_info, State<DbState>{}),
      make_command("clear_asr_model_cache", Sync, project::asr_cache_cmd::clear_asr_model_cache, State<DbState>{}),
      make_command("get_asr_runtime_paths", Sync, project::asr_runtime_paths_cmd::get_asr_runtime_paths,
                   State<DbState>{}),
      make_command("get_local_asr_hub_model_pref", Sync, local_asr_model::get_local_asr_hub_model_pref,
                   State<DbState>{}),
      make_command("set_local_asr_hub_model_pref", Async, local_asr_model::set_local_asr_hub_model_pref,
                   Arg<std::string>{"hubModelId"}, Arg<std::optional<bool>>{"restartSidecar"}, App{},
                   State<DbState>{}),
      make_command("get_local_asr_recognition_language_pref", Sync,
                   local_asr_language::get_local_asr_recognition_language_pref, State<DbState>{}),
      make_command("set_local_asr_recognition_language_pref", Async,
                   local_asr_language::set_local_asr_recognition_language_pref, Arg<std::string>{"language"},
                   Arg<std::optional<bool>>{"restartSidecar"}, App{}, State<DbState>{}),
      make_command("asr_setup_diagnose", Async, asr_setup::diagnose::asr_setup_diagnose, App{}, State<DbState>{}),
      make_command("asr_cuda_sidecar_status", Sync, asr_sidecar::cuda_install::commands::asr_cuda_sidecar_status,
                   State<DbState>{}, App{}),
      make_command("asr_download_cuda_sidecar", Sync,
                   asr_sidecar::cuda_install::commands::asr_download_cuda_sidecar, State<DbState>{}, App{}),
      make_command("asr_cancel_cuda_sidecar_download", Sync,
                   asr_sidecar::cuda_install::commands::asr_cancel_cuda_sidecar_download, App{}),
      // Async so that the developer's script never holds the command thread.
      make_command("install_funasr_deps_interactive", Async, project::install_cmd::install_funasr_deps_interactive,
                   App{}, State<DbState>{}),
      make_command("project_run_transcribe", Async, transcribe::sync_run::project_run_transcribe, State<DbState>{},
                   State<project::transcribe_cancel_cmd::TranscribeCancelState>{"cancelState"},
                   Arg<std::string>{"fileId"}, Arg<std::optional<std::string>>{"asrBaseUrl"},
                   Arg<std::optional<online_stt_bridge::OnlineTranscribeBridge>>{"online"}, Arg<std::optional<std::string>>{"requestId"}),
      make_command("project_cancel_transcribe", Sync, project::transcribe_cancel_cmd::project_cancel_transcribe,
                   State<project::transcribe_cancel_cmd::TranscribeCancelState>{"cancelState"},
                   Arg<std::string>{"requestId"}),
      make_command("project_transcribe_async_start", Async, transcribe::async_job::project_transcribe_async_start,
                   State<DbState>{}, Arg<std::string>{"fileId"}, Arg<std::optional<std::string>>{"asrBaseUrl"}),
      make_command("project_transcribe_async_finalize", Async,
                   transcribe::async_job::project_transcribe_async_finalize, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<std::string>{"jobId"}, Arg<std::optional<std::string>>{"asrBaseUrl"}),
      make_command("record_transcribe_timeline_poll_progress", Sync,
                   transcribe::async_job::record_transcribe_timeline_poll_progress, State<DbState>{},
                   Arg<std::string>{"jobId"}, Arg<std::uint32_t>{"windowIndex"}, Arg<std::uint32_t>{"windowCount"}),
      make_command("record_transcribe_timeline_poll_failure", Sync,
                   transcribe::async_job::record_transcribe_timeline_poll_failure, State<DbState>{},
                   Arg<std::string>{"jobId"}, Arg<std::string>{"errorMessage"}),
      make_command("get_last_transcribe_timeline", Sync, transcribe::async_job::get_last_transcribe_timeline,
                   State<DbState>{}),
  };
}

}  // namespace kerno::dispatch
