#pragma once
// How one glossary entry becomes hot-word tokens: the term, then its aliases cut at the
// alias separators. The correction guard and the hot-word build split alike through it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::glossary::aliases {

// The pieces of `text` between any of `separators`, untrimmed, empty ones included.
std::vector<std::string> split_at_any(std::string_view text, std::span<const std::string_view> separators);

// The trimmed term (when not empty), then the distinct trimmed alias pieces in typed order.
// Pieces are cut at LF "," ";" "、" "；" "，"; a piece whose Unicode lower-case form equals
// the term's or an earlier piece's is left out.
std::vector<std::string> hotword_tokens_for_entry(std::string_view term, std::string_view aliases);

}  // namespace kerno::glossary::aliases
