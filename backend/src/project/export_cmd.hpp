#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::project::export_cmd {

// Creates the folder when missing, then opens it in the file manager.
std::expected<void, std::string> reveal_path_in_file_manager(const std::filesystem::path& dir);

}  // namespace kerno::project::export_cmd
