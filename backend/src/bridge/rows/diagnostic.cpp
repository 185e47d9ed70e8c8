#include "db_state.hpp"
#include "diagnostic/bundle.hpp"
#include "dispatch/command_table.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> diagnostic_rows() {
  using enum Mode;
  return {
      make_command("export_diagnostic_bundle", Sync, diagnostic::bundle::export_diagnostic_bundle, App{},
                   State<DbState>{}),
  };
}

}  // namespace kerno::dispatch
