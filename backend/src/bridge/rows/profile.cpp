#include "dispatch/command_table.hpp"
#include "profile/profile_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> profile_rows() {
  using enum Mode;
  return {
      make_command("export_settings_profile", Sync, profile::export_settings_profile,
                   Arg<profile::SettingsProfileV1>{"profile"}),
      make_command("import_settings_profile", Sync, profile::import_settings_profile),
  };
}

}  // namespace kerno::dispatch
