/*
 * Registers the command that exports a diagnostic bundle.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "maintenance/diagnostics/bundle.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> diagnostic_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  // The list goes through reaching_engine as a whole, so a row added here passes through it too.
  return reaching_engine({
      make_command("export_diagnostic_bundle", Sync, System, maintenance::diagnostics::bundle::export_diagnostic_bundle, App{},
                   State<DbState>{}),
  });
}

}  // namespace kerno::bridge::rows
