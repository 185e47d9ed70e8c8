/*
 * Binds the commands that start, inspect and configure the local ASR engine, and those that manage
 * its runtime install. The work is split over two lists: one covers launch, models, language and
 * the CUDA sidecar, the other covers the install itself. ReachesEngine{} stands between the access
 * set and the handler and is written row by row, so a new row carries it only if it is added by
 * hand. Many handlers share DbState, while the launch report and the supervisor snapshot are given
 * state types of their own.
 */
#include "bridge/command_table.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/bundled/port.hpp"
#include "engine/cuda_install/commands.hpp"
#include "engine/language.hpp"
#include "engine/loopback.hpp"
#include "engine/model.hpp"
#include "engine/model_cache_cmd.hpp"
#include "engine/model_seed.hpp"
#include "engine/runtime/installer/commands.hpp"
#include "engine/runtime/installer/diagnose_cmd.hpp"
#include "engine/runtime/recovery/commands.hpp"
#include "engine/runtime_paths_cmd.hpp"
#include "engine/setup_diagnose.hpp"
#include "engine/start_cmd.hpp"
#include "engine/supervisor.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

// The preference getters are Sync and untagged. Their setters also accept restartSidecar, and they
// are Async and tagged with ReachesEngine{}. restartSidecar is an optional bool, so the handler
// sees three cases: absent, false and true.
std::vector<CommandRow> engine_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace launch = engine::bundled::launch;
  namespace supervisor = engine::supervisor;
  // Descriptor order differs between rows and belongs to each handler: the two preference setters
  // list their arguments before App{}, the CUDA status and download rows put State before App{},
  // and the other rows that take both start with App{}. Keep the order when editing a row rather
  // than matching it to its neighbours. kill_loopback_asr_listeners_cmd has no descriptors, so its
  // handler is handed no app, state or argument.
  return {
      make_command("try_start_bundled_asr_sidecar", Async, Asr, ReachesEngine{}, engine::start_cmd::try_start_bundled_asr_sidecar, App{}),
      make_command("retry_bundled_asr_sidecar", Async, Asr, ReachesEngine{}, engine::start_cmd::retry_bundled_asr_sidecar, App{},
                   State<DbState>{}),
      make_command("bundled_asr_launch_report", Sync, Asr, launch::bundled_asr_launch_report,
                   State<launch::BundledAsrLaunchState>{}),
      make_command("asr_supervisor_snapshot", Sync, Asr, supervisor::asr_supervisor_snapshot,
                   State<supervisor::AsrSupervisorState>{}),
      make_command("kill_loopback_asr_listeners_cmd", Sync, Asr, engine::bundled::port::kill_loopback_asr_listeners_cmd),
      make_command("seed_bundled_asr_models_if_needed", Async, Asr,
                   engine::model_seed::seed_bundled_asr_models_if_needed, App{}, State<DbState>{}),
      make_command("asr_model_cache_info", Sync, Asr, engine::model_cache_cmd::asr_model_cache_info, State<DbState>{}),
      make_command("clear_asr_model_cache", Sync, Asr, engine::model_cache_cmd::clear_asr_model_cache, State<DbState>{}),
      make_command("get_asr_runtime_paths", Sync, Asr, engine::runtime_paths_cmd::get_asr_runtime_paths,
                   State<DbState>{}),
      make_command("get_local_asr_hub_model_pref", Sync, Asr, engine::model::get_local_asr_hub_model_pref,
                   State<DbState>{}),
      make_command("set_local_asr_hub_model_pref", Async, Asr, ReachesEngine{}, engine::model::set_local_asr_hub_model_pref,
                   Arg<std::string>{"hubModelId"}, Arg<std::optional<bool>>{"restartSidecar"}, App{},
                   State<DbState>{}),
      make_command("get_local_asr_recognition_language_pref", Sync, Asr,
                   engine::language::get_local_asr_recognition_language_pref, State<DbState>{}),
      make_command("set_local_asr_recognition_language_pref", Async, Asr, ReachesEngine{},
                   engine::language::set_local_asr_recognition_language_pref, Arg<std::string>{"language"},
                   Arg<std::optional<bool>>{"restartSidecar"}, App{}, State<DbState>{}),
      make_command("asr_setup_diagnose", Async, Asr, ReachesEngine{}, engine::setup_diagnose::asr_setup_diagnose, App{}, State<DbState>{}),
      make_command("asr_cuda_sidecar_status", Sync, Asr, engine::cuda_install::commands::asr_cuda_sidecar_status,
                   State<DbState>{}, App{}),
      make_command("asr_download_cuda_sidecar", Sync, Asr,
                   engine::cuda_install::commands::asr_download_cuda_sidecar, State<DbState>{}, App{}),
      make_command("asr_cancel_cuda_sidecar_download", Sync, Asr,
                   engine::cuda_install::commands::asr_cancel_cuda_sidecar_download, App{}),
      // Async so that the developer's script never holds the command thread.
      make_command("install_funasr_deps_interactive", Async, Asr, engine::start_cmd::install_funasr_deps_interactive,
                   App{}, State<DbState>{}),
  };
}

// Download and cancel are separate commands. Cancel is given App{} and nothing else, so it cannot
// be told through its arguments which download to stop.
std::vector<CommandRow> local_runtime_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace installer = engine::runtime::installer;
  namespace recovery = engine::runtime::recovery::commands;
  // Three of the six rows carry ReachesEngine{}: download, revalidate and restore. Diagnose,
  // cancel and clear do not, and diagnose is the one Async row.
  return {
      make_command("local_runtime_diagnose", Async, Asr, installer::diagnose_cmd::local_runtime_diagnose, App{},
                   State<DbState>{}),
      make_command("local_runtime_download_sidecar", Sync, Asr, ReachesEngine{}, installer::commands::local_runtime_download_sidecar, App{},
                   State<DbState>{}),
      make_command("local_runtime_cancel_download", Sync, Asr, installer::commands::local_runtime_cancel_download, App{}),
      make_command("local_runtime_revalidate_install", Sync, Asr, ReachesEngine{}, recovery::local_runtime_revalidate_install, App{},
                   State<DbState>{}),
      make_command("local_runtime_restore_previous", Sync, Asr, ReachesEngine{}, recovery::local_runtime_restore_previous, App{},
                   State<DbState>{}),
      make_command("local_runtime_clear_install", Sync, Asr, recovery::local_runtime_clear_install, App{},
                   State<DbState>{}),
  };
}

}  // namespace kerno::bridge::rows
