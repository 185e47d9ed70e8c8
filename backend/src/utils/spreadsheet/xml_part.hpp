#pragma once
// XML parts of zip-based workbooks: an entry inflated under the part cap and parsed, blanks
// between elements kept (they can be part of a cell text).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "utils/zip_archive.hpp"

namespace kerno::utils::spreadsheet::xml_part {

// The parsed entry; none when the archive has no such entry. Errors are Chinese texts.
std::expected<std::unique_ptr<pugi::xml_document>, std::string> read(const utils::zip::ArchiveReader& archive,
                                                                     std::string_view name, std::uint64_t limit);

// The name after a namespace prefix ("x:row" gives "row").
std::string_view local_name(const char* qualified);

// The first child element with this local name.
pugi::xml_node child(pugi::xml_node node, std::string_view local);

}  // namespace utils::spreadsheet::xml_part
