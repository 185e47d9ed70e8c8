#include "postprocess_cmd/postprocess_types.hpp"

#include "dispatch/record_decode.hpp"

namespace kerno::postprocess_cmd::postprocess_types {

namespace {

namespace rd = dispatch::record_decode;

constexpr rd::Field<NeighborContextItem> kFields[] = {
    {"role", nullptr, rd::read_member<&NeighborContextItem::role>, true},
    {"text", nullptr, rd::read_member<&NeighborContextItem::text>, true},
};

}  // namespace

std::expected<NeighborContextItem, std::string> NeighborContextItem::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "NeighborContextItem");
}

}  // namespace kerno::postprocess_cmd::postprocess_types
