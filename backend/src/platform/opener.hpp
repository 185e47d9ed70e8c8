#pragma once
// Opening files and folders with the user's default application (the desktop's opener).
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::platform::opener {

// Starts the default application for `path` without waiting for it.
std::expected<void, std::string> open_path(const std::filesystem::path& path);

}  // namespace kerno::platform::opener
