/*
 * Builds rows that tie a command name to the function that serves it, together with its run mode
 * and a descriptor for each parameter. State and App stand for objects supplied by the program,
 * and Arg for a named value in the call. Descriptors follow the order of the function's
 * parameters.
 */
#include "dispatch/command_table.hpp"

#include "app_info.hpp"
#include "db_state.hpp"
#include "project/picker_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> command_table() {
  using enum Mode;
  return {
      // Application
      make_command("app_build_info", Sync, app_info::app_build_info, State<DbState>{}),
      make_command("app_version", Sync, app_info::app_version),
      make_command("asr_app_manages_bundled_sidecar", Sync, app_info::asr_app_manages_bundled_sidecar),
      make_command("get_app_data_root_path", Sync, app_info::get_app_data_root_path, State<DbState>{}),
      make_command("open_app_data_folder", Sync, app_info::open_app_data_folder, State<DbState>{}),
      make_command("open_bundled_user_guide", Sync, app_info::open_bundled_user_guide),
      make_command("read_third_party_licenses", Sync, app_info::read_third_party_licenses),

      // Storage
      make_command("ui_desktop_log", Sync,
                   [](DbState& s, const std::string& level, const std::string& message) {
                     // The lambda exists because the logger wants the data folder, not the whole
                     // DbState.
                     project::picker_cmd::ui_desktop_log(s.app_data_root, level, message);
                   },
                   State<DbState>{},
                   Arg<std::string>{"level"}, Arg<std::string>{"message"}),
  };
}

}  // namespace kerno::dispatch
