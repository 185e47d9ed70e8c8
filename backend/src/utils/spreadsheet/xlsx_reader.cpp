/*
 * Opens a zip-based workbook and turns its worksheets into cell ranges on demand. open() follows
 * relationships from the package root to the workbook part and from there to the sheets, shared
 * strings and styles, and loads the last two up front. The workbook object keeps the archive and
 * those tables, so read_sheet() inflates and parses a single worksheet per call and resolves its
 * cells against them. Every part is read under the same byte cap, and a failed read or parse
 * travels up as an error text.
 */
#include "utils/spreadsheet/xlsx_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <unordered_set>

#include "utils/spreadsheet/xml_part.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::utils::spreadsheet::xlsx_reader {

namespace {

using utils::spreadsheet::xml_part::child;
using utils::spreadsheet::xml_part::local_name;

// One worksheet: `part` is already resolved to an archive entry name, ready for xml_part::read().
struct SheetRef {
  std::string name;
  std::string part;
};

// The folder of a part ("xl/workbook.xml" gives "xl/").
std::string folder_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target as an archive entry name: absolute targets from the root, others
// from the source part's folder, with "." and ".." folded.
std::string resolve_target(std::string_view source_folder, std::string_view target) {
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(source_folder) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With `<=`, an empty piece after a trailing slash is still visited and dropped, and an empty
  // path yields no pieces. The loop ends because the last `start` is one past the size.
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string piece = joined.substr(start, slash - start);
    if (piece == "..") {
      // A ".." above the root is ignored, so "../../a.xml" from "xl/" gives "a.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(std::move(piece));
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels", the
// relationships of the package itself, which workbook_part() relies on.
std::string rels_part_of(std::string_view part) {
  const std::string folder = folder_of(part);
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// Relationship types are compared by their last segment because the transitional and strict
// variants of the format use different URI prefixes before it.
bool type_is(const char* type, std::string_view suffix) { return std::string_view(type).ends_with(suffix); }

// The rich or plain text of a string item: its own <t> and the <t> of its runs, not phonetics.
std::string item_text(pugi::xml_node item) {
  std::string out;
  // A null item has no children, so an inline string without <is> ends up as empty text.
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    const std::string_view name = local_name(c.name());
    if (name == "t") out += c.text().get();
    else if (name == "r") out += child(c, "t").text().get();
  }
  return out;
}

// Built-in number formats that show dates, times or durations (the CJK ones included).
bool is_builtin_date_format(unsigned id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
         (id >= 71 && id <= 81);
}

std::optional<double> parse_double(std::string_view s) {
  double v = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // The whole text must be a number: "1.5x" and an empty string give none, as does a value out of
  // range for a double.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// "AB12" gives column 27 (0-based) and row 11; none for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_cell_ref(std::string_view ref) {
  std::uint64_t col = 0, row = 0;
  std::size_t i = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
    // Base 26 with A as 1, not 0: "AB" is 1 * 26 + 2 = 28, and the final subtraction makes it
    // column 27.
    col = col * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    // Bounding the column inside the loop keeps a long run of letters from overflowing the
    // accumulator.
    if (col > (1u << 24)) return std::nullopt;
  }
  // Both letters and digits are required, so "AB" and "12" alone are refused.
  if (i == 0 || i == ref.size()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // Row 0 is refused because the subtraction below would wrap around.
  if (ec != std::errc() || ptr != ref.data() + ref.size() || row == 0) return std::nullopt;
  return std::pair{col - 1, row - 1};
}

// Its tables do not change after construction, and worksheets are not cached: each read_sheet()
// call parses the part again. A sheet index is a position in both `sheets_` and `names_`.
class XlsxWorkbook final : public Workbook {
 public:
  XlsxWorkbook(utils::zip::ArchiveReader archive, Limits limits, std::vector<SheetRef> sheets,
               std::vector<std::string> shared, std::vector<bool> date_styles)
      : archive_(std::move(archive)), limits_(limits), sheets_(std::move(sheets)), shared_(std::move(shared)),
        date_styles_(std::move(date_styles)) {
    // Reads the member, since the `sheets` parameter has already been moved from.
    for (const auto& s : sheets_) names_.push_back(s.name);
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  // Walks rows and cells in document order and hands each cell to the range builder. An index out
  // of range throws from at() and does not come back as an error text.
  std::expected<SheetRange, std::string> read_sheet(std::size_t index) const override {
    auto doc = utils::spreadsheet::xml_part::read(archive_, sheets_.at(index).part, limits_.max_part_bytes);
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return std::unexpected(fmt::format("缺少工作表数据 {}", sheets_.at(index).part));
    // child() of a null node is null again, so a document without sheetData runs the loop zero
    // times and goes straight to finish().
    pugi::xml_node data = child(child(**doc, "worksheet"), "sheetData");
    RangeBuilder range(limits_);
    std::uint64_t next_row = 0;
    for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
      // The parser keeps blanks between elements as text nodes; their empty names are filtered out
      // here and in the cell loop.
      if (local_name(row.name()) != "row") continue;
      std::uint64_t row_index = next_row;
      // The row number is optional. Without it, or when it reads as 0, the row follows the
      // previous one: after r="5" (index 4) an unnumbered row gets index 5.
      if (auto r = row.attribute("r"); r && r.as_ullong() > 0) row_index = r.as_ullong() - 1;
      next_row = row_index + 1;
      std::uint64_t next_col = 0;
      for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (local_name(c.name()) != "c") continue;
        std::uint64_t col = next_col;
        // Only the column of the reference counts; the row comes from the enclosing element. A
        // cell without a usable reference sits right after the previous one, so the cell following
        // "C1" (column 2) gets column 3.
        if (auto ref = parse_cell_ref(c.attribute("r").value())) col = ref->first;
        next_col = col + 1;
        auto cell = cell_of(c);
        if (!cell) return std::unexpected(cell.error());
        // A cell the builder refuses ends the whole read; no partial sheet is returned.
        if (!range.add(row_index, 1, CellSpan{col, 1, std::move(*cell)})) return std::unexpected(range.over_cap_text());
      }
    }
    return std::move(range).finish();
  }

 private:
  // The "t" attribute decides how the value is read; a type not named here, or none, is tried as a
  // number.
  std::expected<Cell, std::string> cell_of(pugi::xml_node c) const {
    const std::string_view type = c.attribute("t").value();
    pugi::xml_node v = child(c, "v");
    Cell cell;
    // Must come before the check for <v>, because inline text lives in <is> and such a cell has no
    // <v>.
    if (type == "inlineStr") {
      cell.kind = Cell::Kind::text;
      cell.text = item_text(child(c, "is"));
      return cell;
    }
    // A cell without a value, such as one that only carries a style, stays a default Cell.
    if (!v) return cell;
    const std::string_view value = v.text().get();
    if (type == "s") {
      // The table size is the fallback for a <v> without text, so that case fails the range check
      // below and is not mistaken for string 0.
      const auto at = v.text().as_ullong(shared_.size());
      if (at >= shared_.size()) return std::unexpected(fmt::format("共享字符串索引 {} 越界", value));
      cell.kind = Cell::Kind::text;
      cell.text = shared_[at];
    } else if (type == "str") {
      cell.kind = Cell::Kind::text;
      cell.text = std::string(value);
    } else if (type == "b") {
      cell.kind = Cell::Kind::boolean;
      cell.boolean = value == "1" || value == "true";
    } else if (type == "e") {
      cell.kind = Cell::Kind::error;
    } else if (type == "d") {
      cell.kind = Cell::Kind::date_time;
    } else if (auto number = parse_double(value)) {
      // A missing "s" attribute reads as style 0. A style index beyond the table counts as no
      // date.
      const auto style = c.attribute("s").as_ullong();
      cell.kind = style < date_styles_.size() && date_styles_[style] ? Cell::Kind::date_time : Cell::Kind::floating;
      // A date keeps its raw serial number here; only the kind sets it apart from a plain number.
      cell.floating = *number;
    } else {
      cell.kind = Cell::Kind::error;
    }
    return cell;
  }

  // Kept open for the life of the workbook, since worksheets are inflated only when asked for.
  utils::zip::ArchiveReader archive_;
  Limits limits_;
  std::vector<SheetRef> sheets_;
  std::vector<std::string> names_;
  // Indexed by the value of cells with t="s".
  std::vector<std::string> shared_;
  // Indexed by a cell's "s" attribute.
  std::vector<bool> date_styles_;
};

using Doc = std::unique_ptr<pugi::xml_document>;

// Relationship id -> (type, resolved target) of one part.
std::expected<std::map<std::string, std::pair<std::string, std::string>>, std::string> relationships(
    const utils::zip::ArchiveReader& archive, std::string_view part, std::uint64_t limit) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  auto doc = utils::spreadsheet::xml_part::read(archive, rels_part_of(part), limit);
  if (!doc) return std::unexpected(doc.error());
  // A part without a relationships entry simply has none; this is not an error.
  if (!*doc) return out;
  // When an Id repeats, the last one wins. The map also orders entries by Id, not as they stand in
  // the document.
  for (pugi::xml_node rel = child(**doc, "Relationships").first_child(); rel; rel = rel.next_sibling())
    if (local_name(rel.name()) == "Relationship")
      out[rel.attribute("Id").value()] = {rel.attribute("Type").value(),
                                          resolve_target(folder_of(part), rel.attribute("Target").value())};
  return out;
}

// The empty part name selects the package relationships. If none of them points to an office
// document, the conventional location is used.
std::expected<std::string, std::string> workbook_part(const utils::zip::ArchiveReader& archive, std::uint64_t limit) {
  auto rels = relationships(archive, "", limit);
  if (!rels) return std::unexpected(rels.error());
  for (const auto& [id, rel] : *rels)
    if (type_is(rel.first.c_str(), "/officeDocument")) return rel.second;
  return std::string("xl/workbook.xml");
}

std::vector<std::string> shared_strings(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  // An item without text is still added as an empty string, because cells refer to strings by
  // position.
  for (pugi::xml_node si = child(doc, "sst").first_child(); si; si = si.next_sibling())
    if (local_name(si.name()) == "si") out.push_back(item_text(si));
  return out;
}

// Per cell style (cellXfs order): whether its number format shows a date.
std::vector<bool> date_styles(const pugi::xml_document& doc) {
  pugi::xml_node sheet = child(doc, "styleSheet");
  // The custom formats are gathered first, since the styles below refer to them by id.
  std::unordered_set<unsigned> custom_dates;
  for (pugi::xml_node f = child(sheet, "numFmts").first_child(); f; f = f.next_sibling())
    if (local_name(f.name()) == "numFmt" && is_date_format_code(f.attribute("formatCode").value()))
      custom_dates.insert(f.attribute("numFmtId").as_uint());
  std::vector<bool> out;
  for (pugi::xml_node xf = child(sheet, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
    // Only real xf elements may add an entry; counting a blank text node would shift every later
    // style index.
    if (local_name(xf.name()) != "xf") continue;
    const unsigned id = xf.attribute("numFmtId").as_uint();
    out.push_back(custom_dates.contains(id) || (id < 164 && is_builtin_date_format(id)));
  }
  return out;
}

}  // namespace

// Scans the code while skipping literal text, and answers at the first date or time letter outside
// it. "yyyy-mm" and "[h]:mm" are true; "[Red]0.00" and "0 \"days\"" are false.
bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or asterisk is a literal, a width or a fill,
      // so a letter there does not count.
      ++i;
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view inner = code.substr(i + 1, close - i - 1);
      // Elapsed time ([h], [mm], [ss]) is a duration; colours, locales and conditions are not.
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      // Jumping past the bracket keeps the "d" of "[Red]" from being taken for a day.
      i = close;
    } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path, const Limits& limits) {
  auto archive = utils::zip::ArchiveReader::open(path);
  if (!archive) return std::unexpected(fmt::format("不是有效的 zip 文件（{}）", archive.error().detail));
  auto part = workbook_part(*archive, limits.max_part_bytes);
  if (!part) return std::unexpected(part.error());
  auto workbook = utils::spreadsheet::xml_part::read(*archive, *part, limits.max_part_bytes);
  if (!workbook) return std::unexpected(workbook.error());
  if (!*workbook) return std::unexpected(fmt::format("缺少工作簿 {}", *part));
  auto rels = relationships(*archive, *part, limits.max_part_bytes);
  if (!rels) return std::unexpected(rels.error());

  std::vector<SheetRef> sheets;
  std::vector<std::string> shared;
  std::vector<bool> dates;
  for (pugi::xml_node s = child(child(**workbook, "workbook"), "sheets").first_child(); s; s = s.next_sibling()) {
    if (local_name(s.name()) != "sheet") continue;
    std::string id;
    // The prefix of the relationship id attribute can vary, so it is matched by local name;
    // "sheetId" is a different name and does not match.
    for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute())
      if (local_name(a.name()) == "id") id = a.value();
    auto rel = rels->find(id);
    // Sheets of other types, such as chart sheets, are left out, so sheet indexes count worksheets
    // only.
    if (rel == rels->end() || !type_is(rel->second.first.c_str(), "/worksheet")) continue;
    sheets.push_back(SheetRef{s.attribute("name").value(), rel->second.second});
  }
  for (const auto& [id, rel] : *rels) {
    const bool strings = type_is(rel.first.c_str(), "/sharedStrings"), styles = type_is(rel.first.c_str(), "/styles");
    if (!strings && !styles) continue;
    auto doc = utils::spreadsheet::xml_part::read(*archive, rel.second, limits.max_part_bytes);
    if (!doc) return std::unexpected(doc.error());
    // Both parts are optional. Without shared strings the table stays empty, and a cell that
    // refers to it fails when its sheet is read.
    if (!*doc) continue;
    if (strings) shared = shared_strings(**doc);
    else dates = date_styles(**doc);
  }
  // The archive is moved out only now, after the last read through it. The limits are copied, so
  // the caller's object need not outlive the workbook.
  return std::make_unique<XlsxWorkbook>(std::move(*archive), limits, std::move(sheets), std::move(shared),
                                        std::move(dates));
}

}  // namespace utils::spreadsheet::xlsx_reader
