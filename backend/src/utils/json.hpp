#pragma once
// The wire JSON type. Records keep their declared key order; documents built with the
// sorted nlohmann::json keep their alphabetical order when converted.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kerno {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// The value, or null when absent.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The boolean under `key`; none when it is absent or not a boolean.
inline std::optional<bool> bool_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The string under `key`; none when it is absent or not a string.
inline std::optional<std::string> string_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The number under `key`; none when it is absent or not a number.
inline std::optional<double> number_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// True only for a boolean true under `key`.
inline bool is_true(const Json& j, const char* key) { return bool_field(j, key).value_or(false); }

// The wire text of a value (UTF-8, invalid bytes replaced).
inline std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Sets `key` only when the value is present.
template <class T>
void put_if_present(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}
}  // namespace kerno
