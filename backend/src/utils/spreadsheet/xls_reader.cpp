/*
 * Reads legacy .xls files through the FreeXL library. `open` makes two passes: an info handle
 * checks every sheet's dimensions, and only then does a second handle load the cells. The workbook
 * owns that second handle and copies cells from it into a RangeBuilder on request. Which sheet is
 * selected is state inside the handle, so `dimensions`, which selects, must run before cells are
 * fetched, and two reads of one workbook must not overlap although `read_sheet` is const.
 */
#include "utils/spreadsheet/xls_reader.hpp"

#include <freexl.h>
#include <fmt/format.h>

#include <system_error>

namespace kerno::utils::spreadsheet::xls_reader {

namespace {

// Cells a sheet may span (its rows times columns, empty ones included) before it is loaded.
constexpr std::uint64_t kMaxSheetArea = 4ull << 20;

// Codes without a text of their own keep their number in the message, so the cause can still be
// looked up.
std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "文件不存在或无法读取";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "内存不足";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
    case FREEXL_BIFF_UNSELECTED_SHEET:
      return "工作表不存在";
    case FREEXL_INVALID_CHARACTER:
      return "包含无法转换的字符";
    default:
      return fmt::format("不是有效的 xls 文件（freexl 错误 {}）", code);
  }
}

// Owns one FreeXL handle. Copying is deleted because two owners would close the same handle twice.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_) freexl_close(h_);
  }
  // For a fresh Handle only: FreeXL writes its pointer here, and one already held would be
  // overwritten without being closed.
  const void** out() { return &h_; }
  const void* get() const { return h_; }

 private:
  const void* h_ = nullptr;
};

std::expected<unsigned, std::string> sheet_count(const void* h) {
  unsigned count = 0;
  if (int r = freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count); r != FREEXL_OK)
    return std::unexpected(freexl_error_text(r));
  return count;
}

// Also leaves `sheet` selected on the handle, which `read_sheet` depends on.
std::expected<std::pair<unsigned, unsigned short>, std::string> dimensions(const void* h, unsigned sheet) {
  unsigned rows = 0;
  unsigned short cols = 0;
  if (int r = freexl_select_active_worksheet(h, static_cast<unsigned short>(sheet)); r != FREEXL_OK)
    return std::unexpected(freexl_error_text(r));
  if (int r = freexl_worksheet_dimensions(h, &rows, &cols); r != FREEXL_OK)
    return std::unexpected(freexl_error_text(r));
  return std::pair{rows, cols};
}

Cell cell_of(const FreeXL_CellValue& v) {
  Cell cell;
  switch (v.type) {
    case FREEXL_CELL_INT:
      cell.kind = Cell::Kind::integer;
      cell.integer = v.value.int_value;
      break;
    case FREEXL_CELL_DOUBLE:
      cell.kind = Cell::Kind::floating;
      cell.floating = v.value.double_value;
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      cell.kind = Cell::Kind::text;
      // A null pointer becomes an empty string, as building a std::string from null is undefined.
      cell.text = v.value.text_value ? v.value.text_value : "";
      break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      // Only the kind is kept; the date or time value itself is not carried over.
      cell.kind = Cell::Kind::date_time;
      break;
    // Other types, null cells among them, stay empty and are dropped by RangeBuilder.
    default:
      break;
  }
  return cell;
}

class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(std::unique_ptr<Handle> handle, std::vector<std::string> names, Limits limits)
      : handle_(std::move(handle)), names_(std::move(names)), limits_(limits) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  std::expected<SheetRange, std::string> read_sheet(std::size_t index) const override {
    // Selects the sheet as well as measuring it; the cell calls below take no sheet number and
    // read the selected one.
    auto dims = dimensions(handle_->get(), static_cast<unsigned>(index));
    if (!dims) return std::unexpected(dims.error());
    RangeBuilder range(limits_);
    // Asks for each position of the grid, empty ones included, so the work follows the area that
    // `open` has limited and not the number of filled cells.
    for (unsigned row = 0; row < dims->first; ++row)
      for (unsigned short col = 0; col < dims->second; ++col) {
        FreeXL_CellValue value;
        if (int r = freexl_get_cell_value(handle_->get(), row, col, &value); r != FREEXL_OK)
          return std::unexpected(freexl_error_text(r));
        if (!range.add(row, 1, CellSpan{col, 1, cell_of(value)})) return std::unexpected(range.over_cap_text());
      }
    return std::move(range).finish();
  }

 private:
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
  Limits limits_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  // The file size is held to the limit used for one XML part, before FreeXL opens the file.
  if (size > limits.max_part_bytes) return std::unexpected(fmt::format("文件超过大小上限（{} 字节）", limits.max_part_bytes));
  {
    // The block's end closes the info handle before the full load begins.
    Handle info;
    if (int r = freexl_open_info(path.c_str(), info.out()); r != FREEXL_OK) return std::unexpected(freexl_error_text(r));
    auto count = sheet_count(info.get());
    if (!count) return std::unexpected(count.error());
    for (unsigned i = 0; i < *count; ++i) {
      auto dims = dimensions(info.get(), i);
      if (!dims) return std::unexpected(dims.error());
      // Widened to 64 bits before multiplying, so the product cannot wrap. 65536 rows x 64 columns
      // is 4194304, exactly the limit, and passes; 65536 x 256 is refused.
      if (std::uint64_t(dims->first) * dims->second > kMaxSheetArea)
        return std::unexpected(fmt::format("工作表范围过大（{} 行 × {} 列）", dims->first, dims->second));
    }
  }
  // Held by pointer because Handle can be neither copied nor moved, yet the workbook has to take
  // it over.
  auto handle = std::make_unique<Handle>();
  if (int r = freexl_open(path.c_str(), handle->out()); r != FREEXL_OK) return std::unexpected(freexl_error_text(r));
  auto count = sheet_count(handle->get());
  if (!count) return std::unexpected(count.error());
  std::vector<std::string> names;
  for (unsigned i = 0; i < *count; ++i) {
    const char* name = nullptr;
    if (int r = freexl_get_worksheet_name(handle->get(), static_cast<unsigned short>(i), &name); r != FREEXL_OK)
      return std::unexpected(freexl_error_text(r));
    // Copied into a string of our own. A null name still adds an entry, so positions in the list
    // keep matching the sheet indexes.
    names.emplace_back(name ? name : "");
  }
  return std::make_unique<XlsWorkbook>(std::move(handle), std::move(names), limits);
}

}  // namespace utils::spreadsheet::xls_reader
