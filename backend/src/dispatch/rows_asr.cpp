/*
 * Builds the rows for starting, retrying and observing the speech engine and for sending it
 * requests. The start, the retry and the loopback request are Async, and the rest are Sync.
 */
#include "asr_sidecar/bundled/launch.hpp"
#include "asr_sidecar/bundled/port.hpp"
#include "asr_sidecar/loopback.hpp"
#include "asr_sidecar/supervisor.hpp"
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "project/install_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> asr_rows() {
  using enum Mode;
  namespace launch = asr_sidecar::bundled::launch;
  namespace supervisor = asr_sidecar::supervisor;
  // Descriptors are matched to parameters by position, so App comes last for the loopback request
  // because that function takes it last. In that row only "path" is a plain string; the other
  // named values are optional.
  return {
      make_command("try_start_bundled_asr_sidecar", Async, project::install_cmd::try_start_bundled_asr_sidecar, App{}),
      make_command("retry_bundled_asr_sidecar", Async, project::install_cmd::retry_bundled_asr_sidecar, App{},
                   State<DbState>{}),
      make_command("bundled_asr_launch_report", Sync, launch::bundled_asr_launch_report,
                   State<launch::BundledAsrLaunchState>{}),
      make_command("asr_supervisor_snapshot", Sync, supervisor::asr_supervisor_snapshot,
                   State<supervisor::AsrSupervisorState>{}),
      make_command("asr_loopback_request", Async, asr_sidecar::loopback::asr_loopback_request,
                   Arg<std::string>{"path"}, Arg<std::optional<std::string>>{"method"},
                   Arg<std::optional<Json>>{"body"}, Arg<std::optional<std::uint16_t>>{"port"},
                   Arg<std::optional<std::uint64_t>>{"timeoutMs"}, App{}),
      make_command("kill_loopback_asr_listeners_cmd", Sync, asr_sidecar::bundled::port::kill_loopback_asr_listeners_cmd),
  };
}

}  // namespace kerno::dispatch
