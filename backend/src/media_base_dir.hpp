#pragma once
#include <filesystem>
#include <string>

namespace kerno::media_base_dir {

// A path as text for the user: UTF-8 (invalid sequences replaced), white space trimmed.
std::string path_to_user_string(const std::filesystem::path& path);

}  // namespace kerno::media_base_dir
