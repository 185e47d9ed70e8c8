#pragma once
// Legacy Excel workbooks (xls, BIFF) through libfreexl. The file size and every sheet's
// dimensions are checked before the cells are loaded, since the library allocates whole sheets.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "utils/spreadsheet/workbook.hpp"

namespace kerno::utils::spreadsheet::xls_reader {

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits);

}  // namespace utils::spreadsheet::xls_reader
