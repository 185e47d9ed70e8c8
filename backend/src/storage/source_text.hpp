#pragma once
// Reading an imported transcript or text source as UTF-8.
#include <expected>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/types.hpp"

namespace kerno::storage::source_text {

// Larger sources are refused before anything is read.
inline constexpr std::uintmax_t kMaxSourceBytes = 64ull * 1024 * 1024;

// The whole file; "读取文件失败: {}" when it cannot be read or is not valid UTF-8, and a
// size message above `kMaxSourceBytes`.
std::expected<std::string, std::string> read_utf8_source(const std::filesystem::path& path);

// The file's segments: SubRip for ".srt", paragraphs for any other extension. More segments
// than `import_limits::kMaxImportedSegments`, or one longer than `kMaxSegmentTextBytes`, refuse
// the file.
std::expected<std::vector<types::SegmentDto>, std::string> read_source_segments(const std::filesystem::path& path);

}  // namespace kerno::storage::source_text
