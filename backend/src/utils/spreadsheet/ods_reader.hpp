#pragma once
// OpenDocument spreadsheets (ods): the tables of content.xml, whose repeated rows and cells
// stay single spans with their repeat counts.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "utils/spreadsheet/workbook.hpp"

namespace kerno::utils::spreadsheet::ods_reader {

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits);

}  // namespace utils::spreadsheet::ods_reader
