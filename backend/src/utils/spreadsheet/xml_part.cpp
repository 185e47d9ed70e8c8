/*
 * Inflates one archive entry into an XML tree and lets callers walk it without regard to namespace
 * prefixes. read() has three outcomes (an error, a null document, a parsed document), so callers
 * test the result first and then the pointer in it.
 */
#include "utils/spreadsheet/xml_part.hpp"

#include <fmt/format.h>

namespace kerno::utils::spreadsheet::xml_part {

std::expected<std::unique_ptr<pugi::xml_document>, std::string> read(const utils::zip::ArchiveReader& archive,
                                                                     std::string_view name, std::uint64_t limit) {
  auto index = archive.find(name);
  if (!index) return std::unique_ptr<pugi::xml_document>();
  auto bytes = archive.read_to_string(*index, limit);
  if (!bytes) {
    const auto kind = bytes.error().kind;
    if (kind == utils::zip::ErrorKind::entry_too_large)
      return std::unexpected(fmt::format("{} 解压后超过大小上限（{} 字节）", name, limit));
    if (kind == utils::zip::ErrorKind::entry_inconsistent)
      return std::unexpected(fmt::format("{} 解压后超过其声明的大小", name));
    return std::unexpected(fmt::format("读取 {} 失败（{}）", name, bytes.error().detail));
  }
  auto doc = std::make_unique<pugi::xml_document>();
  // load_buffer() makes its own copy, so `bytes` may go away on return. Without parse_ws_pcdata,
  // text made only of blanks would be dropped.
  const pugi::xml_parse_result parsed = doc->load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed) return std::unexpected(fmt::format("{} 不是有效的 XML（{}，位置 {}）", name, parsed.description(), parsed.offset));
  return doc;
}

// The result is a view into the argument and lives no longer than that string.
std::string_view local_name(const char* qualified) {
  std::string_view name(qualified);
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
  // A null node in gives a null node out, so calls can be nested without checks between them.
  return {};
}

}  // namespace utils::spreadsheet::xml_part
