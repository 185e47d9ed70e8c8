#pragma once
// Reading the pack's JSON files field by field, with the argument decoder's wording for
// what is missing or of the wrong type ("missing field `x`", "invalid type: ...").
#include <expected>
#include <string>
#include <string_view>

#include "utils/arg_decode.hpp"
#include "utils/json.hpp"

namespace kerno::engine::model_seed::json_fields {

// The parsed text when it is a JSON object.
std::expected<Json, std::string> parse_object(std::string_view text, std::string_view record);

std::string missing_field(std::string_view key);

// The field decoded as `T`; fails when it is absent.
template <class T>
std::expected<T, std::string> required(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::unexpected(missing_field(key));
  return utils::arg_decode::decode_value<T>(*it);
}

// The field decoded as `T`; `fallback` when it is absent (an optional `T` also takes null).
template <class T>
std::expected<T, std::string> field_or(const Json& doc, const char* key, T fallback) {
  auto it = doc.find(key);
  if (it == doc.end()) return fallback;
  return utils::arg_decode::decode_value<T>(*it);
}

}  // namespace kerno::engine::model_seed::json_fields
