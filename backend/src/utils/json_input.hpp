#pragma once
// Parsing of JSON texts that come from outside the process (bridge calls, command-line
// arguments, engine answers, files on disk). Nesting is bounded before anything is built,
// so a hostile text cannot exhaust the stack of the code that later copies or prints it.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::utils::json_input {

// Deepest nesting of arrays and objects accepted.
inline constexpr std::size_t kMaxDepth = 128;

// Most values (arrays, objects, members, elements) a document read from a file may hold: a
// parsed value costs tens of bytes however short its text, so the text's size alone does
// not bound the memory.
inline constexpr std::size_t kMaxFileValues = 2'000'000;

struct ParseError {
  enum class Kind { Syntax, TooDeep, TooManyValues } kind;
  std::string message;
  bool too_deep() const { return kind == Kind::TooDeep; }
};

// Whether an object's repeated keys are noted for the readers that refuse them
// (`utils::json_wire_parse::repeated_key`); the bridge and command-line arguments note them.
enum class Repeats { Ignore, Note };

// The document, or why it was refused: a syntax error in the parser's own wording,
// "JSON nesting deeper than 128 levels", or, past `max_values`, "JSON document holds more
// than {} values".
std::expected<Json, ParseError> parse(std::string_view text, Repeats repeats = Repeats::Ignore,
                                      std::optional<std::size_t> max_values = std::nullopt);

// True when no array or object in `text` nests deeper than kMaxDepth (strings skipped).
bool within_depth(std::string_view text);

}  // namespace utils::json_input
