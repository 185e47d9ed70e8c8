#pragma once
// Reading spreadsheet workbooks (xlsx/xlsm, ods, xls) as sheets of typed cells. Reading is
// bounded: XML parts inflate up to a cap, and a sheet whose cells (repeats counted) pass the
// cell cap is refused; repeated cells are kept once with their repeat counts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::utils::spreadsheet {

struct Cell {
  enum class Kind { empty, integer, floating, text, boolean, date_time, error };
  Kind kind = Kind::empty;
  std::int64_t integer = 0;
  double floating = 0;
  bool boolean = false;
  std::string text;
};

// A non-empty cell standing for `repeat` equal cells from `column` on (0-based).
struct CellSpan {
  std::uint64_t column = 0;
  std::uint64_t repeat = 1;
  Cell cell;
};

// A row standing for `repeat` equal rows from `index` on (0-based); its spans ascend and do
// not overlap.
struct RowSpan {
  std::uint64_t index = 0;
  std::uint64_t repeat = 1;
  std::vector<CellSpan> cells;

  // The cell at `column`; none when it is empty.
  const Cell* at(std::uint64_t column) const;
};

// A sheet's used range: the rows holding a non-empty cell, ascending.
struct SheetRange {
  std::vector<RowSpan> rows;
  bool empty() const { return rows.empty(); }
};

struct Limits {
  std::uint64_t max_part_bytes = 64ull << 20;  // one XML part inflated, or an .xls file
  std::uint64_t max_cells = 1'000'000;         // non-empty cells of a sheet, repeats counted
  std::uint64_t max_text_bytes = 64ull << 20;  // text of a sheet's cells, shared text and repeats expanded
};

enum class Format { xlsx, ods, xls };

// The format of a lower-cased extension: xlsx and xlsm are one format.
std::optional<Format> format_for_extension(std::string_view extension);

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Worksheet names in workbook order.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // Errors are Chinese display texts.
  virtual std::expected<SheetRange, std::string> read_sheet(std::size_t index) const = 0;
};

// Errors are Chinese display texts.
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path, Format format,
                                                                   const Limits& limits = {});

// Collects the cells of one sheet under the cell and text caps.
class RangeBuilder {
 public:
  explicit RangeBuilder(const Limits& limits) : max_cells_(limits.max_cells), max_text_(limits.max_text_bytes) {}
  // Counts `row_repeat` x `cell.repeat` cells and as many copies of the cell's text; false once
  // a cap is passed. Empty cells are dropped.
  bool add(std::uint64_t row, std::uint64_t row_repeat, CellSpan cell);
  // Sorted by row and column; spans of one row index merged.
  SheetRange finish() &&;
  std::string over_cap_text() const;

 private:
  std::uint64_t max_cells_;
  std::uint64_t max_text_;
  std::uint64_t counted_ = 0;
  std::uint64_t text_ = 0;
  bool text_over_ = false;
  std::vector<RowSpan> rows_;
};

}  // namespace utils::spreadsheet
