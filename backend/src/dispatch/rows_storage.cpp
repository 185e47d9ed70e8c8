#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "project/picker_cmd.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> storage_rows() {
  using enum Mode;
  return {
      make_command(
          "ui_desktop_log", Sync,
          [](DbState& s, const std::string& level, const std::string& message) {
            project::picker_cmd::ui_desktop_log(s.app_data_root, level, message);
          },
          State<DbState>{}, Arg<std::string>{"level"}, Arg<std::string>{"message"}),
  };
}

}  // namespace kerno::dispatch
