#pragma once
// Parsing JSON that arrives from outside (bridge messages, stored snapshots) so that a key
// given twice in one object is not silently lost: the object keeps the last value and
// notes the repeated key, for the readers that refuse repeats.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::utils::json_wire_parse {

// As Json::parse: throws on malformed text, or yields a discarded value when
// `allow_exceptions` is false. Linear in the length of the text, whatever its shape.
Json parse(std::string_view text, bool allow_exceptions = true);

// As `parse`, but a repeated key is not noted: its last value is kept.
Json parse_keeping_last(std::string_view text, bool allow_exceptions = true);

// As `parse` (throwing on malformed text), but building stops as soon as the document would
// hold more than `max_values` values (every array, object, member and element counts): none
// then, so a text of many tiny values costs no more than the bound.
std::optional<Json> parse_bounded(std::string_view text, bool note_repeats, std::size_t max_values);

// The first key the object was given twice, when it was parsed by `parse`.
std::optional<std::string> repeated_key(const Json& object);

}  // namespace utils::json_wire_parse
