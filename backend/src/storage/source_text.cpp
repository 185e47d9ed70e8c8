/*
 * Turns a text or subtitle file into segments in three stages: the bytes are loaded and checked, a
 * parser is picked by extension, and the result is held against the import limits. A failure at
 * one stage ends the import with a user-facing message, so a caller gets the full list or none of
 * it.
 */
#include "storage/source_text.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "storage/import_limits.hpp"
#include "storage/import_provenance.hpp"
#include "storage/text_segments.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::storage::source_text {

namespace {
constexpr std::uintmax_t kMiB = 1024 * 1024;

std::optional<std::string> beyond_import_limits(const std::vector<types::SegmentDto>& segments) {
  using import_limits::kMaxImportedSegments, import_limits::kMaxSegmentTextBytes;
  if (segments.size() > kMaxImportedSegments)
    return fmt::format("无法导入：语段数量超过上限（>{}）。", kMaxImportedSegments);
  // Length is counted in bytes, not characters, and the message numbers segments from 1.
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].text.size() > kMaxSegmentTextBytes)
      return fmt::format("无法导入：第 {} 个语段过长（>{} 字节）。", i + 1, kMaxSegmentTextBytes);
  return std::nullopt;
}
}  // namespace

std::expected<std::string, std::string> read_utf8_source(const std::filesystem::path& path) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A failed size query is passed over here, and the result of read_file decides instead. Exactly
  // 64 MiB still passes; 70,000,000 bytes is refused and shown as 66.8 MiB.
  if (!ec && size > kMaxSourceBytes)
    return std::unexpected(fmt::format("文本文件过大（{:.1f} MiB），导入上限为 {} MiB。",
                                       static_cast<double>(size) / kMiB, kMaxSourceBytes / kMiB));
  auto content = utils::whole_file::read_file(path);
  if (!content) return std::unexpected(fmt::format("读取文件失败: {}", content.error()));
  // A byte the conversion would change means the input was not valid UTF-8, so the file is refused
  // instead of being silently repaired.
  if (utils::text::to_valid_utf8(*content) != *content)
    return std::unexpected(std::string("读取文件失败: stream did not contain valid UTF-8"));
  return std::move(*content);
}

std::expected<std::vector<types::SegmentDto>, std::string> read_source_segments(const std::filesystem::path& path) {
  std::string ext = import_provenance::import_file_extension(path.native()).value_or("txt");
  auto text = read_utf8_source(path);
  if (!text) return std::unexpected(text.error());
  auto segments = ext == "srt" ? text_segments::parse_srt(*text) : text_segments::parse_txt(*text);
  if (!segments) return segments;
  if (auto refused = beyond_import_limits(*segments)) return std::unexpected(std::move(*refused));
  return segments;
}

}  // namespace kerno::storage::source_text
