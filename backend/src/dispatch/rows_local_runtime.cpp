/*
 * Builds the single row for local_runtime_diagnose, which runs Async and receives the app and
 * DbState but no named arguments.
 */
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "local_runtime/installer/diagnose_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> local_runtime_rows() {
  using enum Mode;
  return {
      make_command("local_runtime_diagnose", Async, local_runtime::installer::diagnose_cmd::local_runtime_diagnose,
                   App{}, State<DbState>{}),
  };
}

}  // namespace kerno::dispatch
