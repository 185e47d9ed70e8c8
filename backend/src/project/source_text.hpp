#pragma once
// Reading an imported transcript or text source as UTF-8.
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::project::source_text {

// The whole file; "读取文件失败: {}" when it cannot be read or is not valid UTF-8.
std::expected<std::string, std::string> read_utf8_source(const std::filesystem::path& path);

}  // namespace kerno::project::source_text
