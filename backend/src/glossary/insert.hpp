#pragma once
// Rows read from an import waiting for the glossary's batch insert, and the reading of a
// hot-word cell of such a row.
#include <string>
#include <string_view>
#include <utility>

namespace kerno::glossary::insert {

// A row waiting for the batch insert; texts possibly untrimmed.
struct GlossaryInsertRow {
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  bool hotword_enabled = true;
};

// A row of a plain list: the term alone, hot-word on.
inline GlossaryInsertRow plain_list_row(std::string term) { return GlossaryInsertRow{std::move(term), "", "", "", true}; }

// False only for "0", "n", "no", "off", "false", "否" and "移出" (trimmed, ASCII case ignored).
bool parse_hotword_enabled_cell(std::string_view cell);

}  // namespace kerno::glossary::insert
