/*
 * Turns a glossary entry into distinct tokens: the aliases are cut by split_at_any, trimmed, and
 * kept when their lower-case form is new after the term's.
 */
#include "glossary/aliases.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "utils/text.hpp"

namespace kerno::glossary::aliases {

namespace {

constexpr std::array<std::string_view, 6> kSeparators = {"\n", ",", ";", "、", "；", "，"};

}  // namespace

std::vector<std::string> split_at_any(std::string_view text, std::span<const std::string_view> separators) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    // Comparing bytes is enough for the multi-byte separators, since in valid UTF-8 no character's
    // bytes can match from the middle of another; if two separators fit, the one listed first
    // wins.
    auto sep = std::ranges::find_if(separators, [&](std::string_view s) { return text.substr(i).starts_with(s); });
    if (sep != separators.end()) {
      pieces.push_back(std::move(current));
      current.clear();
      i += sep->size();
    } else {
      current += text[i++];
    }
  }
  pieces.push_back(std::move(current));
  return pieces;
}

std::vector<std::string> hotword_tokens_for_entry(std::string_view term, std::string_view aliases) {
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  std::string t = utils::text::trim(term);
  if (!t.empty()) {
    seen.insert(utils::text::unicode_lower(t));
    tokens.push_back(std::move(t));
  }
  for (const std::string& raw : split_at_any(aliases, kSeparators)) {
    std::string piece = utils::text::trim(raw);
    if (piece.empty()) continue;
    // Term "Foo" with aliases "foo, Bar；bar" gives "Foo" and "Bar": the first spelling stays.
    if (seen.insert(utils::text::unicode_lower(piece)).second) tokens.push_back(std::move(piece));
  }
  return tokens;
}

}  // namespace kerno::glossary::aliases
