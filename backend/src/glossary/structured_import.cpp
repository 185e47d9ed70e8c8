/*
 * Turns glossary text into rows ready for insertion. The first non-blank line decides the reading:
 * if one of its cells is `term`, the lines below it are read as a table through the column
 * positions found there; otherwise the whole text, that line included, goes to the bulk parser.
 * Header and data lines pass through the same splitter, so a column index means the same in both.
 */
#include "glossary/structured_import.hpp"

#include "glossary/bulk_parse.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::structured_import {

namespace {

using insert::GlossaryInsertRow;
using utils::text::trim;

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a", "b" and a last empty
// line, which the row loop skips.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
    out.push_back(trim(line.substr(start, tab - start)));
    start = tab + 1;
  }
  out.push_back(trim(line.substr(start)));
  return out;
}

// An absent column and a row too short to reach it both give an empty string: with `note` at
// column 3, a row of two fields has an empty note.
std::string field_or_empty(const std::vector<std::string>& fields, std::optional<std::uint64_t> column) {
  return column && *column < fields.size() ? trim(fields[*column]) : std::string();
}

std::vector<GlossaryInsertRow> plain_list_rows(std::string_view text) {
  std::vector<GlossaryInsertRow> rows;
  for (std::string& term : bulk_parse::parse_glossary_bulk_text(text))
    rows.push_back(insert::plain_list_row(std::move(term)));
  return rows;
}

}  // namespace

void TableColumns::note_header_cell(std::uint64_t column, std::string_view cell) {
  const std::pair<const char*, std::optional<std::uint64_t>*> names[] = {
      {"term", &term}, {"aliases", &aliases}, {"domain", &domain}, {"note", &note}, {"hotword_enabled", &hotword_enabled}};
  const std::string name = utils::text::ascii_lower(trim(cell));
  // A filled slot is not overwritten, so the header "term,note,Term" keeps `term` at column 0.
  for (const auto& [known, slot] : names)
    if (name == known && !*slot) *slot = column;
}

TableColumns locate_table_columns(const std::vector<std::string>& header) {
  TableColumns cols;
  for (std::size_t i = 0; i < header.size(); ++i) cols.note_header_cell(i, header[i]);
  return cols;
}

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // For example, `"a ""b"", c",d` gives the two fields `a "b", c` and `d`: the doubled quotes
    // stay as one, and the quoted comma does not split.
    if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',' && !quoted) {
      fields.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // built in it.
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no comma after it and is added here, even when empty: "a," gives two
  // fields.
  fields.push_back(std::move(field));
  return fields;
}

std::vector<GlossaryInsertRow> rows_from_glossary_text(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t header_at = 0;
  while (header_at < lines.size() && trim(lines[header_at]).empty()) ++header_at;
  if (header_at == lines.size()) return plain_list_rows(text);

  const std::string_view header_line = lines[header_at];
  // Tabs split the table only when the header has no comma; a header holding both is split at
  // commas.
  const bool tabs = header_line.find('\t') != std::string_view::npos && header_line.find(',') == std::string_view::npos;
  auto split = [tabs](std::string_view line) { return tabs ? split_tabs(line) : split_csv_line(line); };
  const TableColumns cols = locate_table_columns(split(header_line));
  if (!cols.term) return plain_list_rows(text);

  std::vector<GlossaryInsertRow> rows;
  for (std::size_t i = header_at + 1; i < lines.size(); ++i) {
    if (trim(lines[i]).empty()) continue;
    const std::vector<std::string> fields = split(lines[i]);
    std::string term = field_or_empty(fields, cols.term);
    if (term.empty()) continue;
    // A missing column or a short row means enabled; only a cell that exists is parsed. The size
    // test must stay before the index.
    const bool hotword = !cols.hotword_enabled || *cols.hotword_enabled >= fields.size() ||
                         insert::parse_hotword_enabled_cell(fields[*cols.hotword_enabled]);
    rows.push_back(GlossaryInsertRow{std::move(term), field_or_empty(fields, cols.aliases),
                                     field_or_empty(fields, cols.domain), field_or_empty(fields, cols.note), hotword});
  }
  return rows;
}

}  // namespace kerno::glossary::structured_import
