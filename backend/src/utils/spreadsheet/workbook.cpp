/*
 * Holds what the format readers share: choosing a reader, collecting a sheet's cells under caps
 * and finding a column in a finished row. A reader calls `add` for its cells and `finish` once at
 * the end; when `add` gives false the sheet is abandoned and `over_cap_text` names the cap.
 * Repeats count in full against the caps but are stored as one span.
 */
#include "utils/spreadsheet/workbook.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "utils/spreadsheet/ods_reader.hpp"
#include "utils/spreadsheet/xls_reader.hpp"
#include "utils/spreadsheet/xlsx_reader.hpp"

namespace kerno::utils::spreadsheet {

// Relies on ascending spans: a column before the current span lies in a gap, so the scan ends.
// That test also keeps the subtraction from wrapping. A span at column 2 with repeat 3 covers 2 to
// 4.
const Cell* RowSpan::at(std::uint64_t column) const {
  for (const CellSpan& span : cells) {
    if (column < span.column) return nullptr;
    if (column - span.column < span.repeat) return &span.cell;
  }
  return nullptr;
}

std::optional<Format> format_for_extension(std::string_view extension) {
  if (extension == "xlsx" || extension == "xlsm") return Format::xlsx;
  if (extension == "ods") return Format::ods;
  if (extension == "xls") return Format::xls;
  return std::nullopt;
}

namespace {

// `a` x `b` added to `total` unless that passes `cap` (no overflow on the way).
bool add_within(std::uint64_t& total, std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  // Dividing avoids the overflow of a x b. With cap 10 and total 4 the room is 6: 2 x 3 fits, as 3
  // <= 6 / 2, but 2 x 4 does not.
  const std::uint64_t room = cap - std::min(total, cap);
  if (a == 0 || b == 0) return true;
  if (a > room || b > room / a) return false;
  total += a * b;
  return true;
}

}  // namespace

bool RangeBuilder::add(std::uint64_t row, std::uint64_t row_repeat, CellSpan cell) {
  if (cell.cell.kind == Cell::Kind::empty || row_repeat == 0 || cell.repeat == 0) return true;
  if (!add_within(counted_, row_repeat, cell.repeat, max_cells_)) {
    // Pushes the count past the cap, so later non-empty cells are refused as well, even small
    // ones.
    counted_ = max_cells_ + 1;
    return false;
  }
  // Every cell a span stands for carries its text once the sheet is read.
  std::uint64_t copies = 0;
  // With the largest value as cap, this first step is purely an overflow check on the product.
  if (!add_within(copies, row_repeat, cell.repeat, UINT64_MAX) ||
      !add_within(text_, copies, cell.cell.text.size(), max_text_)) {
    text_over_ = true;
    return false;
  }
  // Cells arriving together for one row share a RowSpan; a change of row or repeat starts another.
  if (rows_.empty() || rows_.back().index != row || rows_.back().repeat != row_repeat)
    rows_.push_back(RowSpan{row, row_repeat, {}});
  rows_.back().cells.push_back(std::move(cell));
  return true;
}

SheetRange RangeBuilder::finish() && {
  // The stable sort keeps spans of one row index in arrival order, and brings them side by side
  // for the merge below.
  std::stable_sort(rows_.begin(), rows_.end(), [](const RowSpan& a, const RowSpan& b) { return a.index < b.index; });
  SheetRange out;
  for (RowSpan& row : rows_) {
    if (!out.rows.empty() && out.rows.back().index == row.index) {
      auto& cells = out.rows.back().cells;
      std::move(row.cells.begin(), row.cells.end(), std::back_inserter(cells));
    } else {
      out.rows.push_back(std::move(row));
    }
  }
  for (RowSpan& row : out.rows)
    std::stable_sort(row.cells.begin(), row.cells.end(),
                     [](const CellSpan& a, const CellSpan& b) { return a.column < b.column; });
  return out;
}

std::string RangeBuilder::over_cap_text() const {
  if (text_over_) return fmt::format("单元格文本总量超过上限（{} 字节）", max_text_);
  return fmt::format("单元格数量超过上限（{} 个）", max_cells_);
}

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path, Format format,
                                                                   const Limits& limits) {
  switch (format) {
    case Format::xlsx:
      return utils::spreadsheet::xlsx_reader::open(path, limits);
    case Format::ods:
      return utils::spreadsheet::ods_reader::open(path, limits);
    case Format::xls:
      return utils::spreadsheet::xls_reader::open(path, limits);
  }
  return std::unexpected(std::string("未知的表格格式"));
}

}  // namespace utils::spreadsheet
