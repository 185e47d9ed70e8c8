/*
 * Supplies the two non-template helpers for field-by-field reading: text becomes a JSON object or
 * an error message. `record` serves only the wording, as in "struct BundledAsrModelsManifest".
 */
#include "engine/model_seed/json_fields.hpp"

#include <fmt/format.h>

#include "utils/json_input.hpp"

namespace kerno::engine::model_seed::json_fields {

std::expected<Json, std::string> parse_object(std::string_view text, std::string_view record) {
  auto parsed = utils::json_input::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  Json doc = std::move(*parsed);
  if (!doc.is_object()) return std::unexpected(utils::arg_decode::invalid_type(doc, fmt::format("struct {}", record)));
  return doc;
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

}  // namespace kerno::engine::model_seed::json_fields
