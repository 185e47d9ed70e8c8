#pragma once

#include <filesystem>
#include <string_view>

namespace kerno::project::picker_cmd {

// Handler of "ui_desktop_log": writes the front end's line "{LEVEL} ui {message}"
// to the desktop log under `app_data_root`. Always succeeds.
void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message);

}  // namespace kerno::project::picker_cmd
