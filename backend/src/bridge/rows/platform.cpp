/*
 * Registers the file pickers and the desktop log as commands under the `Project` access set; the
 * pickers take no arguments from the caller.
 */
#include "bridge/command_table.hpp"
#include "platform/picker_cmd.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> platform_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  return {
      make_command("pick_audio_path", Sync, Project, platform::picker_cmd::pick_audio_path),
      make_command("pick_audio_paths", Sync, Project, platform::picker_cmd::pick_audio_paths),
      make_command("pick_text_path", Sync, Project, platform::picker_cmd::pick_text_path),
      make_command(
          "ui_desktop_log", Sync, Project,
          [](DbState& s, const std::string& level, const std::string& message) {
            // The log function wants the data root and not the whole `DbState`, so the lambda
            // takes the state and passes on just that field.
            platform::picker_cmd::ui_desktop_log(s.app_data_root, level, message);
          },
          State<DbState>{}, Arg<std::string>{"level"}, Arg<std::string>{"message"}),
  };
}

}  // namespace kerno::bridge::rows
