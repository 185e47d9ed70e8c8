#pragma once
// Office Open XML workbooks (xlsx, xlsm): the workbook part, its relationships, shared
// strings, number formats (to tell dates) and the worksheets' cells.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "utils/spreadsheet/workbook.hpp"

namespace kerno::utils::spreadsheet::xlsx_reader {

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits);

// Whether a number format code shows a date, a time or a duration.
bool is_date_format_code(std::string_view code);

}  // namespace utils::spreadsheet::xlsx_reader
