#pragma once
// The plain-list reading of glossary text: a pasted or imported text becomes its distinct
// terms, one per line, per tab cell, or per list separator of a single line.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kerno::glossary::bulk_parse {

// The distinct terms of `text` (by Unicode lower-cased form), first written form kept, in order.
std::vector<std::string> parse_glossary_bulk_text(std::string_view text);

// The trimmed cell without one pair of enclosing quotes ('…' or "…"); none when nothing is left.
std::optional<std::string> normalize_glossary_cell(std::string_view cell);

// Appends `term` when its lower-cased form is not in `seen` yet.
void push_unique(std::vector<std::string>& out, std::unordered_set<std::string>& seen,
                 std::optional<std::string> term);

}  // namespace kerno::glossary::bulk_parse
