#pragma once
// Writing the front end's exports to disk: the plain-text export (a transcript or subtitle text
// the front end has formatted) to a new file the user picks, and opening an export folder. The
// DOCX export is docx/exporter's.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_error.hpp"
#include "base/handle.hpp"

namespace kerno::exchange::export_cmd {


// Shows a written export selected in the file manager; a path that is no regular file answers
// "文件不存在: {path}".
std::expected<void, std::string> reveal_export_in_file_manager(const std::string& path);

// Writes `content` byte for byte to a new file: the name is taken with O_EXCL (an existing
// path answers target_file_exists and stays untouched), the bytes go through a temporary file.
std::expected<void, base::command_error::CommandError> write_new_text_file(const std::filesystem::path& target,
                                                                     std::string_view content);

// The written path as text, or none when the save dialog was cancelled.
std::expected<std::optional<std::string>, base::command_error::CommandError> export_text_file(
    base::AppHandle& app, const std::string& default_filename, const std::string& content);

}  // namespace kerno::exchange::export_cmd
