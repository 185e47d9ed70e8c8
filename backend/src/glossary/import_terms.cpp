/*
 * Turns a glossary file into rows for the batch insert. The extension picks the path: a workbook
 * format goes to the spreadsheet reader, while csv, tsv and txt are loaded as one UTF-8 text and
 * handed to the structured import parser. A workbook's first sheet is read by named columns when
 * its first row yields a term column, otherwise as a flat list of its text cells. Failures come
 * back as a message for the user; an empty sheet is no failure and gives an empty list.
 */
#include "glossary/import_terms.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <unordered_set>

#include "glossary/bulk_parse.hpp"
#include "glossary/structured_import.hpp"
#include "utils/limited_read.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::import_terms {

namespace {

namespace sheet = utils::spreadsheet;
using insert::GlossaryInsertRow;
using utils::text::trim;

// The dot is cut off, so "List.CSV" gives "csv". An extension that is not valid UTF-8 comes back
// empty, which keeps broken bytes out of the error message built in rows_from_glossary_file.
std::string lowered_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  if (ext.empty()) return {};
  const std::string_view bare = std::string_view(ext).substr(1);
  if (utils::text::to_valid_utf8(bare) != bare) return {};
  return utils::text::ascii_lower(bare);
}

// Text files get the workbooks' size cap.
std::expected<std::vector<GlossaryInsertRow>, std::string> rows_from_text_file(const std::filesystem::path& path,
                                                                               const sheet::Limits& limits) {
  auto bytes = utils::limited_read::read_picked_file_within(path, limits.max_part_bytes);
  // Tested before the general failure below, so that the user sees the limit in bytes instead of
  // the reader's own text.
  if (!bytes && bytes.error().too_large)
    return std::unexpected(fmt::format("无法读取文件：文件超过大小上限（{} 字节）", limits.max_part_bytes));
  if (!bytes) return std::unexpected(fmt::format("无法读取文件：{}", bytes.error().text));
  // The conversion leaves valid text unchanged, so a difference means invalid bytes. Such a file
  // is refused, not repaired, because repaired bytes would end up as altered terms.
  if (utils::text::to_valid_utf8(*bytes) != *bytes)
    return std::unexpected(std::string("无法读取文件：文件内容不是有效的 UTF-8 文本"));
  return structured_import::rows_from_glossary_text(*bytes);
}

// Row 0 is the header the columns were found in, so data starts at row 1. A column the header
// lacks reads as empty text in each row.
std::vector<GlossaryInsertRow> column_rows(const sheet::SheetRange& range,
                                           const structured_import::TableColumns& cols) {
  auto text_at = [](const sheet::RowSpan& row, std::optional<std::uint64_t> col) {
    return col ? cell_to_string(row.at(*col)) : std::string();
  };
  std::vector<GlossaryInsertRow> rows;
  for (std::size_t r = 1; r < range.rows.size(); ++r) {
    const sheet::RowSpan& row = range.rows[r];
    std::string term = text_at(row, cols.term);
    // A row without a term is dropped even when its other cells are filled.
    if (term.empty()) continue;
    // Without a hot-word column each row is on. With one, a blank cell is on as well, since only
    // the listed off words switch it off.
    const bool hotword = !cols.hotword_enabled ||
                         insert::parse_hotword_enabled_cell(text_at(row, cols.hotword_enabled));
    GlossaryInsertRow out{std::move(term), text_at(row, cols.aliases), text_at(row, cols.domain),
                          text_at(row, cols.note), hotword};
    // A repeated row stands for that many equal rows; the reader's cell cap bounds them.
    for (std::uint64_t i = 1; i < row.repeat; ++i) rows.push_back(out);
    // With a repeat of 3 the loop adds two copies and this move the third. It has to come last
    // because it empties `out`.
    rows.push_back(std::move(out));
  }
  return rows;
}

// The first row is read like the others, because without a term column it is data and not a
// header. A cell's span is visited once, so repeat counts play no part.
std::vector<GlossaryInsertRow> plain_list_rows(const sheet::SheetRange& range) {
  std::vector<std::string> terms;
  std::unordered_set<std::string> seen;
  for (const sheet::RowSpan& row : range.rows)
    for (const sheet::CellSpan& span : row.cells) {
      // A number such as 42 is no term here, whereas column mode would turn it into "42".
      if (span.cell.kind != sheet::Cell::Kind::text) continue;
      std::string term = trim(span.cell.text);
      if (!term.empty()) bulk_parse::push_unique(terms, seen, std::move(term));
    }
  std::vector<GlossaryInsertRow> rows;
  for (std::string& term : terms) rows.push_back(insert::plain_list_row(std::move(term)));
  return rows;
}

}  // namespace

std::string cell_to_string(const sheet::Cell* cell) {
  if (!cell) return {};
  switch (cell->kind) {
    case sheet::Cell::Kind::integer:
      return std::to_string(cell->integer);
    case sheet::Cell::Kind::floating: {
      // The shortest digits that read back as the same number, never in exponent form.
      char buf[400];
      // Fixed form can be long (1e300 takes 301 digits), which the buffer has room for. The
      // function writes no terminator, so the string is built up to `end`.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cell->floating, std::chars_format::fixed);
      return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", cell->floating);
    }
    case sheet::Cell::Kind::text:
      return trim(cell->text);
    case sheet::Cell::Kind::boolean:
      return cell->boolean ? "true" : "false";
    default:
      return {};
  }
}

std::expected<std::vector<GlossaryInsertRow>, std::string> rows_from_excel_workbook(const std::filesystem::path& path,
                                                                                   sheet::Format format,
                                                                                   const sheet::Limits& limits) {
  // The readers open the checked file again through its descriptor.
  auto file = utils::limited_read::PickedFile::open(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return std::unexpected(fmt::format("无法打开表格文件：{}", file.error().text));
  // The open above sets no cap of its own; the limits take effect in the workbook reader. `file`
  // must stay open meanwhile, since the path leads through its descriptor.
  auto workbook = sheet::open_workbook(file->reopen_path(), format, limits);
  if (!workbook) return std::unexpected(fmt::format("无法打开表格文件：{}", workbook.error()));
  const auto& names = (*workbook)->sheet_names();
  if (names.empty()) return std::unexpected(std::string("表格中没有工作表"));
  auto range = (*workbook)->read_sheet(0);
  if (!range) return std::unexpected(fmt::format("无法读取工作表「{}」：{}", names.front(), range.error()));
  // Returning here guarantees the front row that the header scan below reads.
  if (range->empty()) return std::vector<GlossaryInsertRow>{};

  // A repeated header cell names its first column leftmost, which is the one that counts.
  structured_import::TableColumns cols;
  for (const sheet::CellSpan& span : range->rows.front().cells)
    cols.note_header_cell(span.column, cell_to_string(&span.cell));
  return cols.term ? column_rows(*range, cols) : plain_list_rows(*range);
}

std::expected<std::vector<GlossaryInsertRow>, std::string> rows_from_glossary_file(const std::filesystem::path& path,
                                                                                  const sheet::Limits& limits) {
  const std::string ext = lowered_extension(path);
  if (auto format = sheet::format_for_extension(ext)) return rows_from_excel_workbook(path, *format, limits);
  if (ext == "csv" || ext == "tsv" || ext == "txt") return rows_from_text_file(path, limits);
  return std::unexpected(fmt::format("不支持的文件类型 .{}，请使用 .xlsx、.xls、.csv 或 .tsv", ext));
}

}  // namespace kerno::glossary::import_terms
