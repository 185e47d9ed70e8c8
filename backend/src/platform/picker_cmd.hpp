#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::platform::picker_cmd {

// Handler of "ui_desktop_log": writes the front end's line "{LEVEL} ui {message}"
// to the desktop log under `app_data_root`. Always succeeds.
void ui_desktop_log(const std::filesystem::path& app_data_root, std::string_view level,
                    std::string_view message);

// Native open dialogs: a path (or paths) as text, none (or empty) when cancelled.
std::optional<std::string> pick_text_path();
std::optional<std::string> pick_audio_path();
std::vector<std::string> pick_audio_paths();

}  // namespace kerno::platform::picker_cmd
