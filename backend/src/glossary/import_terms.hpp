#pragma once
// Reading a glossary file (workbook, CSV/TSV or plain text) into rows for the batch insert.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "glossary/insert.hpp"
#include "utils/spreadsheet/workbook.hpp"

namespace kerno::glossary::import_terms {

inline constexpr const char* kNoTerms = "文件中未识别到有效术语文本单元格";

// The rows of the file, the reader chosen by its extension (ASCII case ignored).
std::expected<std::vector<insert::GlossaryInsertRow>, std::string> rows_from_glossary_file(
    const std::filesystem::path& path, const utils::spreadsheet::Limits& limits = {});

// The first worksheet: column mode under a `term` header, else every distinct text cell.
std::expected<std::vector<insert::GlossaryInsertRow>, std::string> rows_from_excel_workbook(
    const std::filesystem::path& path, utils::spreadsheet::Format format,
    const utils::spreadsheet::Limits& limits = {});

// Numbers in plain decimal (42.0 gives "42"), text trimmed, booleans "true"/"false"; dates,
// errors and empty cells give "".
std::string cell_to_string(const utils::spreadsheet::Cell* cell);

}  // namespace kerno::glossary::import_terms
