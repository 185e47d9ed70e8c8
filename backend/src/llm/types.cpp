/*
 * Decodes one context record from JSON by handing a shared decoder a table that ties each key to
 * the struct member it fills.
 */
#include "llm/types.hpp"

#include "utils/record_decode.hpp"

namespace kerno::llm::types {

namespace {

namespace rd = utils::record_decode;

// A new struct member is filled from JSON only once it has a row here.
constexpr rd::Field<NeighborContextItem> kFields[] = {
    {"role", nullptr, rd::read_member<&NeighborContextItem::role>, true},
    {"text", nullptr, rd::read_member<&NeighborContextItem::text>, true},
};

}  // namespace

std::expected<NeighborContextItem, std::string> NeighborContextItem::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "NeighborContextItem");
}

}  // namespace kerno::llm::types
