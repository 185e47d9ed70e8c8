#pragma once
// Settings profile files as YAML: the reader builds an ordered node tree (refusing a key given
// twice in one mapping, aliases and more than one document), the secret scan walks it, and the
// tree converts to JSON for the typed reading. The writer emits the profile's own YAML form.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace kerno::maintenance::profile {

struct YamlNode {
  enum class Kind { null, scalar, sequence, mapping };
  Kind kind = Kind::null;
  std::string text;  // scalar text
  bool plain = true; // scalar written without quotes (or with an explicit tag, read as untagged)
  std::vector<YamlNode> items;                         // sequence
  std::vector<std::pair<YamlNode, YamlNode>> entries;  // mapping, in document order
};

// The node tree of one YAML (or JSON) document; the reader's message on failure.
std::expected<YamlNode, std::string> parse_yaml(std::string_view text);

// The JSON value of a node: plain scalars resolve to null, booleans, integers and floats by the
// YAML core schema, quoted scalars stay strings, mapping keys become their text.
Json yaml_to_json(const YamlNode& node);
YamlNode json_to_yaml_node(const Json& value);

// The label of the first secret-like item ("api_key", "token", "secret", "authorization").
std::optional<std::string> find_forbidden_secret_field(const YamlNode& node);

// YAML text of a JSON document of objects, strings, numbers and booleans (null members left out).
std::string write_yaml(const Json& document);

}  // namespace kerno::maintenance::profile
