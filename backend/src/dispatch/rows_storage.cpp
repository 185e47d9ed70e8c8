/*
 * Builds the rows for listing and loading projects, picking files, writing the interface's log and
 * reporting the media folder. All of them run Sync.
 */
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "media_base_dir.hpp"
#include "project/picker_cmd.hpp"
#include "project/project_query_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> storage_rows() {
  using enum Mode;
  // Names such as "projectId" are the keys looked up in the call, so renaming one also changes
  // what callers must send. The two lambdas pass on only the data folder from DbState, since the
  // functions behind them take that instead of the state.
  return {
      make_command("project_list", Sync, project::project_query_cmd::project_list, State<DbState>{}),
      make_command("project_load", Sync, project::project_query_cmd::project_load, State<DbState>{},
                   Arg<std::string>{"projectId"}),
      make_command("pick_audio_path", Sync, project::picker_cmd::pick_audio_path),
      make_command("pick_audio_paths", Sync, project::picker_cmd::pick_audio_paths),
      make_command("pick_text_path", Sync, project::picker_cmd::pick_text_path),
      make_command(
          "ui_desktop_log", Sync,
          [](DbState& s, const std::string& level, const std::string& message) {
            project::picker_cmd::ui_desktop_log(s.app_data_root, level, message);
          },
          State<DbState>{}, Arg<std::string>{"level"}, Arg<std::string>{"message"}),
      make_command(
          "get_media_base_dir_info", Sync,
          [](DbState& s) { return media_base_dir::get_media_base_dir_info(s.app_data_root); }, State<DbState>{}),
  };
}

}  // namespace kerno::dispatch
