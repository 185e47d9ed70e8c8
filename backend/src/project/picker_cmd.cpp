/*
 * Joins two logging helpers: one formats the level and message into a line, the other appends it.
 */
#include "project/picker_cmd.hpp"

#include "project/desktop_log.hpp"

namespace kerno::project::picker_cmd {

void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message) {
  utils::append_desktop_log_line(app_data_root, utils::ui_desktop_log_line(level, message));
}

}  // namespace kerno::project::picker_cmd
