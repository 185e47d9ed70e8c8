/*
 * Cuts a polish body into trimmed, non-empty lines.
 */
#include "postprocess_cmd/export_polish_lines.hpp"

#include "utils/text.hpp"

namespace kerno::postprocess_cmd::export_polish_lines {

std::vector<std::string> lines_from_export_polish_body(std::string_view body) {
  const char separator = body.find('\x1e') != std::string_view::npos ? '\x1e' : '\n';
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A start equal to the size gives one last empty piece, which is dropped. For "a\nb" the starts
  // are 0 and 2, then 4 ends the loop.
  while (start <= body.size()) {
    std::size_t end = body.find(separator, start);
    if (end == std::string_view::npos) end = body.size();
    std::string line = utils::text::trim(body.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace kerno::postprocess_cmd::export_polish_lines
