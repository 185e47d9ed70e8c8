#pragma once
// Glossary tables in text form: a CSV or TSV text whose header names a `term` column is read
// column by column; any other text is read as a plain list of terms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glossary/insert.hpp"

namespace kerno::glossary::structured_import {

// The header names of a glossary table, matched trimmed and ignoring ASCII case.
// Each holds the leftmost column so named; `term` absent means the header is no table header.
struct TableColumns {
  std::optional<std::uint64_t> term, aliases, domain, note, hotword_enabled;

  // Takes note of one header cell; cells must come left to right.
  void note_header_cell(std::uint64_t column, std::string_view cell);
};

TableColumns locate_table_columns(const std::vector<std::string>& header);

// The fields of one comma-separated line: double quotes switch quoting anywhere in a field
// and "" inside quotes is one quote. Fields come back untrimmed.
std::vector<std::string> split_csv_line(std::string_view line);

// The rows of a glossary text (already read as UTF-8): column mode under a `term` header,
// else the plain-list reading.
std::vector<insert::GlossaryInsertRow> rows_from_glossary_text(std::string_view text);

}  // namespace kerno::glossary::structured_import
