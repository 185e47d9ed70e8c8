#pragma once
// The folder a file dialog opens in: the folder last used for its kind (kept in
// "prefs/dialog_folder_<kind>.txt" under the data root), else the user's Documents folder
// (XDG user dirs), else home.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/dialogs.hpp"

namespace kerno::platform::dialog_start_folder {

std::string_view kind_name(dialogs::DialogKind kind);

// The XDG Documents folder when it is set and exists, else the home folder.
std::filesystem::path documents_or_home();

std::filesystem::path resolve(const std::optional<std::filesystem::path>& data_root, dialogs::DialogKind kind);

// Keeps the folder of `chosen` (the path itself when `chosen_is_folder`) for the kind.
void remember(const std::filesystem::path& data_root, dialogs::DialogKind kind, const std::filesystem::path& chosen,
              bool chosen_is_folder);

}  // namespace kerno::platform::dialog_start_folder
