/*
 * Reads a source file whole and splits it into segments, with "srt" going to its own parser and
 * any other or absent extension to the plain text one.
 */
#include "project/source_text.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "project/import_provenance.hpp"
#include "project/text_segments.hpp"
#include "utils/text.hpp"

namespace kerno::project::source_text {

std::expected<std::string, std::string> read_utf8_source(const std::filesystem::path& path) {
  // Cleared first so that the message built by failed() can't carry a code left by an earlier
  // call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  auto failed = [] {
    return fmt::format("读取文件失败: {}", std::error_code(errno, std::generic_category()).message());
  };
  if (!in) return std::unexpected(failed());
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(failed());
  // The text is refused when making it valid would change it, so the parsers never get silently
  // altered content.
  if (kerno::utils::text::to_valid_utf8(content) != content)
    return std::unexpected(std::string("读取文件失败: stream did not contain valid UTF-8"));
  return content;
}

std::expected<std::vector<types::SegmentDto>, std::string> read_source_segments(const std::filesystem::path& path) {
  std::string ext = import_provenance::import_file_extension(path.native()).value_or("txt");
  auto text = read_utf8_source(path);
  if (!text) return std::unexpected(text.error());
  if (ext == "srt") return text_segments::parse_srt(*text);
  return text_segments::parse_txt(*text);
}

}  // namespace kerno::project::source_text
