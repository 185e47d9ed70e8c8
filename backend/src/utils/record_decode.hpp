#pragma once
// Decoding of request records from a table of their fields: each field has its key, an
// optional alias (the snake_case spelling), a reader and whether it is required. A record
// arrives as an object (unknown keys ignored, a key given twice refused) or as an array of
// its field values in declaration order.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "utils/arg_decode.hpp"
#include "utils/json.hpp"
#include "utils/json_wire_parse.hpp"

namespace kerno::utils::record_decode {

template <class R>
struct Field {
  const char* key;
  const char* alias;  // nullptr: the key alone
  std::expected<void, std::string> (*read)(R&, const Json&);
  bool required;
};

// Reads a field into `Member` with the argument decoder of its type.
template <auto Member, class R>
std::expected<void, std::string> read_member(R& record, const Json& value) {
  using M = std::remove_cvref_t<decltype(record.*Member)>;
  auto decoded = utils::arg_decode::decode_value<M>(value);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  record.*Member = std::move(*decoded);
  return {};
}

template <class R, std::size_t N>
std::expected<R, std::string> decode_record(const Json& j, const Field<R> (&fields)[N], std::string_view name) {
  R record{};
  if (j.is_array()) {
    if (j.size() != N)
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), name, N));
    for (std::size_t i = 0; i < N; ++i)
      if (auto r = fields[i].read(record, j[i]); !r) return std::unexpected(std::move(r.error()));
    return record;
  }
  if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, fmt::format("struct {}", name)));
  if (auto key = utils::json_wire_parse::repeated_key(j)) return std::unexpected(fmt::format("duplicate field `{}`", *key));
  for (const auto& field : fields) {
    auto by_key = j.find(field.key);
    auto by_alias = field.alias ? j.find(field.alias) : j.end();
    if (by_key != j.end() && by_alias != j.end())
      return std::unexpected(fmt::format("duplicate field `{}`", field.key));
    auto found = by_key != j.end() ? by_key : by_alias;
    if (found == j.end()) {
      if (field.required) return std::unexpected(fmt::format("missing field `{}`", field.key));
      continue;
    }
    if (auto r = field.read(record, *found); !r) return std::unexpected(std::move(r.error()));
  }
  return record;
}

}  // namespace utils::record_decode
