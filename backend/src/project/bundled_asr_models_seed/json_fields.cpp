/*
 * Reads JSON objects and typed fields, returning every failure as text instead of throwing. The
 * required and optional readers look up the key and then leave the type check to the value
 * readers, so a wrong type is worded alike in each.
 */
#include "project/bundled_asr_models_seed/json_fields.hpp"

#include <fmt/format.h>

#include "dispatch/arg_decode.hpp"

namespace kerno::project::bundled_asr_models_seed::json_fields {

namespace {

template <class T>
std::expected<T, std::string> unsigned_value(const Json& value, std::string_view name) {
  // A float such as 1.0 is refused here by type; a negative integer passes on to decode_integer
  // with T as the target.
  if (!value.is_number_integer()) return std::unexpected(dispatch::invalid_type(value, name));
  return dispatch::decode_integer<T>(value, name);
}

}  // namespace

std::expected<Json, std::string> parse_object(std::string_view text, std::string_view record) {
  Json doc;
  try {
    // The parser throws on malformed text; its own message becomes the error.
    doc = Json::parse(text);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!doc.is_object()) return std::unexpected(dispatch::invalid_type(doc, fmt::format("struct {}", record)));
  return doc;
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::expected<std::string, std::string> string_value(const Json& value) {
  if (!value.is_string()) return std::unexpected(dispatch::invalid_type(value, "a string"));
  return value.get<std::string>();
}

// A null value is not a missing field here: it is found and then refused as not being a string.
std::expected<std::string, std::string> required_string(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::unexpected(missing_field(key));
  return string_value(*it);
}

std::expected<std::uint32_t, std::string> required_u32(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::unexpected(missing_field(key));
  return unsigned_value<std::uint32_t>(*it, "u32");
}

std::expected<std::uint64_t, std::string> u64_value(const Json& value) {
  return unsigned_value<std::uint64_t>(value, "u64");
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  auto text = string_value(*it);
  // A present value of the wrong type is an error, not none.
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace kerno::project::bundled_asr_models_seed::json_fields
