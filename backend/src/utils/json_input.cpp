/*
 * Scans the raw text for nesting depth, then lets json_wire_parse build the document, and turns
 * each refusal into a ParseError.
 */
#include "utils/json_input.hpp"

#include <fmt/format.h>

#include "utils/json_wire_parse.hpp"

namespace kerno::utils::json_input {

bool within_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // The 128th open bracket passes and the 129th is refused.
        if (++depth > kMaxDepth) return false;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned depth; the scan ignores it and leaves syntax
        // to the parser.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

std::expected<Json, ParseError> parse(std::string_view text, Repeats repeats, std::optional<std::size_t> max_values) {
  if (!within_depth(text))
    return std::unexpected(
        ParseError{ParseError::Kind::TooDeep, fmt::format("JSON nesting deeper than {} levels", kMaxDepth)});
  try {
    if (max_values) {
      auto bounded = utils::json_wire_parse::parse_bounded(text, repeats == Repeats::Note, *max_values);
      // Empty only when the limit was passed; malformed text throws to the catch below instead.
      if (!bounded)
        return std::unexpected(ParseError{ParseError::Kind::TooManyValues,
                                          fmt::format("JSON document holds more than {} values", *max_values)});
      return std::move(*bounded);
    }
    return repeats == Repeats::Note ? utils::json_wire_parse::parse(text) : utils::json_wire_parse::parse_keeping_last(text);
  } catch (const Json::exception& e) {
    return std::unexpected(ParseError{ParseError::Kind::Syntax, e.what()});
  }
}

}  // namespace utils::json_input
