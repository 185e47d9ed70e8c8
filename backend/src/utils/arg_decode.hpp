/*
 * Converts a JSON value to a C++ type chosen at compile time. decode_value selects one branch per
 * target type and calls itself for the content of optionals and vectors, so nested types need no
 * code of their own. Integers go through a range check in decode_integer and records through their
 * own from_json. The first error ends the decoding and is passed up unchanged, without the
 * position of the element that caused it.
 */
#pragma once
// Decoding of command arguments from the JSON argument object, with the decoder's own
// wording for type mismatches ("invalid type: string \"x\", expected u32").
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "utils/json.hpp"

namespace kerno::utils::arg_decode {

// How a JSON value is described in a mismatch message.
std::string describe_found(const Json& value);
// For true where a u32 is wanted this gives: invalid type: boolean `true`, expected u32.
std::string invalid_type(const Json& value, std::string_view expected);

template <class T>
struct is_optional : std::false_type {};
// The partial specialisation matches optionals only; other types take the false default above.
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Records decode themselves: `static std::expected<T, std::string> from_json(const Json&)`.
template <class T>
concept DecodableRecord = requires(const Json& j) {
  { T::from_json(j) } -> std::same_as<std::expected<T, std::string>>;
};

// Decodes an integer without wrapping or truncating. A number of the wrong size gives "invalid
// value", anything that is not an integer "invalid type"; 3.0 is stored as floating point and is
// refused too. The name serves only for the message.
template <class T>
std::expected<T, std::string> decode_integer(const Json& v, std::string_view name) {
  // Unsigned has to be tested first, because is_number_integer is also true for unsigned values
  // and numbers above the int64 maximum would then be read as negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // For a 16-bit target, 70000 exceeds 65535 and is refused here.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Must come before the cast below: -1 would turn into the largest uint64 and pass as a valid
      // 64-bit value.
      if (i < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, name));
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, name));
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, name));
    }
    return static_cast<T>(i);
  }
  return std::unexpected(invalid_type(v, name));
}

// The types are matched exactly, so one that is not listed, such as an 8-bit integer, does not
// compile.
template <class T>
std::expected<T, std::string> decode_value(const Json& v) {
  if constexpr (std::is_same_v<T, Json>) {
    return v;
  } else if constexpr (is_optional<T>::value) {
    // Null gives an empty optional, even when the inner type is Json itself.
    if (v.is_null()) return T{};
    auto inner = decode_value<typename T::value_type>(v);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return decode_integer<T>(v, "i64");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return decode_integer<T>(v, "i32");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return decode_integer<T>(v, "u64");
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return decode_integer<T>(v, "u32");
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return decode_integer<T>(v, "u16");
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    // Integers are accepted as well, so 3 decodes to 3.0; a float target may lose precision.
    if (!v.is_number()) return std::unexpected(invalid_type(v, std::is_same_v<T, double> ? "f64" : "f32"));
    return static_cast<T>(v.get<double>());
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto decoded = decode_value<typename T::value_type>(item);
      // One bad element refuses the whole sequence; the elements decoded so far are dropped.
      if (!decoded) return std::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  } else if constexpr (DecodableRecord<T>) {
    return T::from_json(v);
  } else {
    // The condition depends on T, so it fails only when this branch is really instantiated; a
    // plain false could be rejected for every type.
    static_assert(sizeof(T) == 0, "no argument decoder for this type");
  }
}

}  // namespace utils::arg_decode
