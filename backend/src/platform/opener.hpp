#pragma once
// Opening files and folders with the user's default application (the desktop's opener).
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::platform::opener {

// Starts the default application for `path` without waiting for it.
std::expected<void, std::string> open_path(const std::filesystem::path& path);

// Creates the folder when missing, then opens it in the file manager.
std::expected<void, std::string> reveal_path_in_file_manager(const std::filesystem::path& dir);

}  // namespace kerno::platform::opener
