#pragma once
// The wire JSON type. Records keep their declared key order; documents built with the
// sorted nlohmann::json keep their alphabetical order when converted.
#include <nlohmann/json.hpp>

namespace kerno {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;
}  // namespace kerno
