#pragma once
// Reading the pack's JSON files field by field, with the reader's own wording for what
// is missing or of the wrong type ("missing field `x`", "invalid type: ...").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace kerno::project::bundled_asr_models_seed::json_fields {

// The parsed text when it is a JSON object.
std::expected<Json, std::string> parse_object(std::string_view text, std::string_view record);

std::string missing_field(std::string_view key);
std::expected<std::string, std::string> string_value(const Json& value);
std::expected<std::string, std::string> required_string(const Json& doc, const char* key);
std::expected<std::uint32_t, std::string> required_u32(const Json& doc, const char* key);
std::expected<std::uint64_t, std::string> u64_value(const Json& value);
// None when the key is absent or null.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& doc, const char* key);

}  // namespace kerno::project::bundled_asr_models_seed::json_fields
