/*
 * Turns the content.xml of a zip archive into sheets of typed cell spans. `open` parses the part
 * and collects its tables; the workbook then keeps the document alive, because the table nodes
 * point into it. Reading a sheet walks the rows, converts each cell by its declared value type and
 * hands it to a RangeBuilder with its repeat counts, so a repeated block is never expanded. Row
 * and column numbers are not taken from the file but summed from the repeats, so skipped content
 * must still advance them.
 */
#include "utils/spreadsheet/ods_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "utils/spreadsheet/xml_part.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::utils::spreadsheet::ods_reader {

namespace {

using utils::spreadsheet::xml_part::child;
using utils::spreadsheet::xml_part::local_name;

// A run of blanks is cut here, so a short element cannot stand for a long text.
constexpr std::uint64_t kMaxSpaceRun = 16;

// A missing attribute means one. Zero is raised to one as well, so an element that is present
// counts at least once and the positions after it move on.
std::uint64_t repeat_of(pugi::xml_node node, const char* attribute) {
  const std::uint64_t n = node.attribute(attribute).as_ullong(1);
  return n == 0 ? 1 : n;
}

// The next node of a depth-first walk below `root` (none at the end); `enter` says whether the
// walk goes into the children of `node`. A loop, not recursion, so no nesting depth exhausts the stack.
pugi::xml_node next_in_walk(pugi::xml_node node, pugi::xml_node root, bool enter) {
  if (enter && node.first_child()) return node.first_child();
  // Climbs until an ancestor has a next sibling. Stopping at `root` keeps the walk from running
  // into the siblings of `root` itself.
  while (node && node != root) {
    if (node.next_sibling()) return node.next_sibling();
    node = node.parent();
  }
  return {};
}

// The text of a paragraph: spans and links walked, <text:s>, <text:tab> and <text:line-break> spelled out.
void append_paragraph(pugi::xml_node paragraph, std::string& out) {
  for (pugi::xml_node c = paragraph.first_child(); c;) {
    bool enter = false;
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      // Annotations and notes are not entered, so comments and footnotes stay out of the cell's
      // text. Other unknown elements are entered for the text inside them.
      const std::string_view name = local_name(c.name());
      // text:c="1000" yields 16 blanks, and a missing count yields one.
      if (name == "s") out.append(std::min<std::uint64_t>(repeat_of(c, "text:c"), kMaxSpaceRun), ' ');
      else if (name == "tab") out += '\t';
      else if (name == "line-break") out += '\n';
      else enter = name != "annotation" && name != "note";
    }
    c = next_in_walk(c, paragraph, enter);
  }
}

std::string cell_text(pugi::xml_node cell) {
  // The attribute wins over the paragraphs whenever it is present, even when empty.
  if (auto v = cell.attribute("office:string-value")) return v.value();
  std::string out;
  bool first = true;
  // Only direct paragraphs count, joined by line breaks: "a" and "b" give "a\nb". An annotation
  // beside them is passed over.
  for (pugi::xml_node p = cell.first_child(); p; p = p.next_sibling()) {
    if (p.type() != pugi::node_element || local_name(p.name()) != "p") continue;
    if (!first) out += '\n';
    first = false;
    append_paragraph(p, out);
  }
  return out;
}

Cell cell_of(pugi::xml_node node) {
  Cell cell;
  const std::string_view type = node.attribute("office:value-type").value();
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view value = node.attribute("office:value").value();
    double v = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The number must use up the whole attribute: "12.5" is a value, while "12abc" or an empty
    // attribute makes an error cell.
    if (ec == std::errc() && ptr == value.data() + value.size()) {
      cell.kind = Cell::Kind::floating;
      cell.floating = v;
    } else {
      cell.kind = Cell::Kind::error;
    }
  } else if (type == "string") {
    cell.kind = Cell::Kind::text;
    cell.text = cell_text(node);
  } else if (type == "boolean") {
    cell.kind = Cell::Kind::boolean;
    cell.boolean = std::string_view(node.attribute("office:boolean-value").value()) == "true";
  } else if (type == "date" || type == "time") {
    // Only the kind is kept for dates and times, not the value. A type matched by no branch leaves
    // the cell empty, and RangeBuilder drops it.
    cell.kind = Cell::Kind::date_time;
  }
  return cell;
}

class OdsWorkbook final : public Workbook {
 public:
  // Names are taken in table order, so an index into `names_` is also the index of its table.
  OdsWorkbook(std::unique_ptr<pugi::xml_document> content, std::vector<pugi::xml_node> tables, Limits limits)
      : content_(std::move(content)), tables_(std::move(tables)), limits_(limits) {
    for (pugi::xml_node t : tables_) names_.push_back(t.attribute("table:name").value());
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  std::expected<SheetRange, std::string> read_sheet(std::size_t index) const override {
    RangeBuilder range(limits_);
    std::uint64_t row = 0;
    // False has one cause, a passed cap, so the builder can supply the error text. An index past
    // the last table makes `at` throw.
    if (!walk_rows(tables_.at(index), range, row)) return std::unexpected(range.over_cap_text());
    return std::move(range).finish();
  }

 private:
  // Rows directly in the table or inside its header, row-group and rows wrappers, however deep.
  static bool walk_rows(pugi::xml_node table, RangeBuilder& range, std::uint64_t& row) {
    for (pugi::xml_node n = table.first_child(); n;) {
      bool enter = false;
      if (n.type() == pugi::node_element) {
        const std::string_view name = local_name(n.name());
        // Rows themselves are not entered, so a table nested inside a cell adds no rows to this
        // sheet.
        enter = name == "table-row-group" || name == "table-header-rows" || name == "table-rows";
        if (name == "table-row" && !add_row(n, range, row)) return false;
      }
      n = next_in_walk(n, table, enter);
    }
    return true;
  }

  static bool add_row(pugi::xml_node n, RangeBuilder& range, std::uint64_t& row) {
    const std::uint64_t rows = repeat_of(n, "table:number-rows-repeated");
    std::uint64_t col = 0;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      const std::string_view cname = local_name(c.name());
      // Covered cells, hidden under a merged one, still take up columns; without them the cells to
      // their right would shift left.
      if (cname != "table-cell" && cname != "covered-table-cell") continue;
      const std::uint64_t cols = repeat_of(c, "table:number-columns-repeated");
      if (!range.add(row, rows, CellSpan{col, cols, cell_of(c)})) return false;
      // Advances for empty cells too: one repeated 3 times at column 0 puts the next cell at
      // column 3.
      col += cols;
    }
    // A long run of blank rows only moves the row number, since `add` drops empty cells before
    // counting them.
    row += rows;
    return true;
  }

  // Owns the tree that `tables_` points into. Being declared first, it is destroyed after them.
  std::unique_ptr<pugi::xml_document> content_;
  std::vector<pugi::xml_node> tables_;
  std::vector<std::string> names_;
  Limits limits_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits) {
  auto archive = utils::zip::ArchiveReader::open(path);
  if (!archive) return std::unexpected(fmt::format("不是有效的 zip 文件（{}）", archive.error().detail));
  auto content = utils::spreadsheet::xml_part::read(*archive, "content.xml", limits.max_part_bytes);
  if (!content) return std::unexpected(content.error());
  // The read can succeed and still hold no document; that means the archive lacks the part.
  if (!*content) return std::unexpected(std::string("缺少 content.xml"));
  pugi::xml_node spreadsheet = child(child(child(**content, "document-content"), "body"), "spreadsheet");
  std::vector<pugi::xml_node> tables;
  for (pugi::xml_node t = spreadsheet.first_child(); t; t = t.next_sibling())
    if (local_name(t.name()) == "table") tables.push_back(t);
  return std::make_unique<OdsWorkbook>(std::move(*content), std::move(tables), limits);
}

}  // namespace utils::spreadsheet::ods_reader
