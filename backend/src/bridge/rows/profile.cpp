/*
 * Registers settings export and import as `System` commands: export is handed the profile by the
 * caller, whereas import takes no argument and must get its input elsewhere.
 */
#include "bridge/command_table.hpp"
#include "maintenance/profile/profile_cmd.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> profile_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  return {
      make_command("export_settings_profile", Sync, System, maintenance::profile::export_settings_profile,
                   Arg<maintenance::profile::SettingsProfileV1>{"profile"}),
      make_command("import_settings_profile", Sync, System, maintenance::profile::import_settings_profile),
  };
}

}  // namespace kerno::bridge::rows
