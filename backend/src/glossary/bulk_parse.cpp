/*
 * Turns pasted text into a list of distinct glossary terms in order of first appearance.
 * parse_glossary_bulk_text evens out line breaks and spaces, then picks one of three layouts: a
 * single separated line, one term per line, or tab-separated cells. Pieces go through
 * normalize_glossary_cell, which may drop them, and push_unique, which compares lower-case forms.
 */
#include "glossary/bulk_parse.hpp"

#include <array>

#include "utils/text.hpp"

namespace kerno::glossary::bulk_parse {

namespace {

using utils::text::trim;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::array<std::string_view, 5> kListSeparators = {",", "，", ";", "；", "、"};

// Pieces of `s` between the separators; `seps` are tried at every position.
template <class Seps>
std::vector<std::string_view> split_any(std::string_view s, const Seps& seps) {
  // The pieces are views into the text behind s, so that text has to outlive them; "a,,b" cut at
  // commas gives "a", an empty piece and "b".
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t matched = 0;
    for (std::string_view sep : seps)
      if (s.substr(i).starts_with(sep)) {
        matched = sep.size();
        break;
      }
    if (matched == 0) {
      ++i;
      continue;
    }
    out.push_back(s.substr(start, i - start));
    i += matched;
    start = i;
  }
  out.push_back(s.substr(start));
  return out;
}

bool contains_any(std::string_view s, const std::array<std::string_view, 5>& needles) {
  for (std::string_view n : needles)
    if (s.find(n) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<std::string> normalize_glossary_cell(std::string_view cell) {
  std::string t = trim(cell);
  if (t.empty()) return std::nullopt;
  // The length check keeps a lone quote from serving as its own closing partner. One layer of
  // quotes is removed, and a quoted blank yields nothing.
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
    t = trim(std::string_view(t).substr(1, t.size() - 2));
    if (t.empty()) return std::nullopt;
  }
  return t;
}

void push_unique(std::vector<std::string>& out, std::unordered_set<std::string>& seen,
                 std::optional<std::string> term) {
  if (!term) return;
  if (seen.insert(utils::text::unicode_lower(*term)).second) out.push_back(std::move(*term));
}

std::vector<std::string> parse_glossary_bulk_text(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::string s(text);
  // CRLF becomes two line feeds; the empty line between them is skipped below.
  s = utils::text::replace_all(s, "\r", "\n");
  s = utils::text::replace_all(s, kNoBreakSpace, " ");
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  if (s.empty()) return out;
  const bool has_tab = s.find('\t') != std::string::npos;
  // Separators count only in a single line without tabs: "a, b" gives two terms, but followed by a
  // second line "c" it stays one term, "a, b".
  if (!has_tab && s.find('\n') == std::string::npos && contains_any(s, kListSeparators)) {
    for (std::string_view piece : split_any(s, kListSeparators)) push_unique(out, seen, normalize_glossary_cell(piece));
    return out;
  }
  for (std::string_view raw : split_any(s, std::array<std::string_view, 1>{"\n"})) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    if (!has_tab) {
      push_unique(out, seen, normalize_glossary_cell(line));
      continue;
    }
    for (std::string_view cell : split_any(std::string_view(line), std::array<std::string_view, 1>{"\t"}))
      push_unique(out, seen, normalize_glossary_cell(cell));
  }
  return out;
}

}  // namespace kerno::glossary::bulk_parse
