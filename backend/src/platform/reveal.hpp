#pragma once
// Showing a file selected in the desktop's file manager.
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::platform::reveal {

// Asks the session's file manager (org.freedesktop.FileManager1 ShowItems) to show
// `path` selected; without one, opens the folder that holds it with the default opener.
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace kerno::platform::reveal
