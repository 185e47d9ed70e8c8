/*
 * Turns manifest text into typed records plus the byte string its signature is checked over. The
 * top-level object is split into its "signature" member and the rest; the rest is serialised with
 * sorted keys and then, from the same JSON value, read into records. The readers descend from
 * payload to component to artifact and stop at the first problem, with a message that starts with
 * its path, such as "components[0].artifact.url".
 */
#include "engine/runtime/manifest/parse.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <limits>

#include "utils/json.hpp"
#include "utils/json_input.hpp"

namespace kerno::engine::runtime::manifest::parse {

namespace {

using Result = std::expected<void, std::string>;

// Words the value that was found for an error message: booleans and numbers show their value,
// while strings, arrays and objects show only their kind, which keeps long content out of the
// message.
std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return "string";
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// A number 5 as key id gives "signature.key_id: invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& v, std::string_view expected, std::string_view at) {
  return fmt::format("{}: invalid type: {}, expected {}", at, type_name(v), expected);
}

// Refuses keys the object's table does not list, as a deriving JSON reader does.
Result only_keys(const Json& object, std::initializer_list<const char*> keys, std::string_view at) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (known) continue;
    // The list of accepted keys is built only on failure; the empty-string test puts ", " before
    // each name but the first.
    std::string expected;
    for (const char* k : keys) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", k);
    return std::unexpected(fmt::format("{}: unknown field `{}`, expected one of {}", at, key, expected));
  }
  return {};
}

// An empty `at` stands for the top level, so "components" gets no leading dot.
std::string path_of(std::string_view at, std::string_view key) {
  return at.empty() ? std::string(key) : fmt::format("{}.{}", at, key);
}

// The member must be present and a string: null is refused, while an empty string is accepted.
Result read_string(const Json& object, const char* key, std::string& out, std::string_view at) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("{}: missing field `{}`", at.empty() ? "manifest" : at, key));
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string", path_of(at, key)));
  out = it->get<std::string>();
  return {};
}

Result read_optional_string(const Json& object, const char* key, std::optional<std::string>& out,
                            std::string_view at) {
  auto it = object.find(key);
  // Absent and null both leave `out` untouched, so it stays empty in a fresh record; an empty
  // string counts as a value.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string", path_of(at, key)));
  out = it->get<std::string>();
  return {};
}

// An unsigned integer up to `max`; fractions, signs and larger values are refused.
Result read_unsigned(const Json& value, std::uint64_t max, std::uint64_t& out, std::string_view at,
                     std::string_view expected) {
  // The test looks at the stored number type, not the value, so 1.0 is refused although it is
  // whole.
  if (!value.is_number_unsigned()) return std::unexpected(invalid_type(value, expected, at));
  out = value.get<std::uint64_t>();
  // `out` already holds the oversized value here, so callers pass a local and copy it on only
  // after success.
  if (out > max) return std::unexpected(fmt::format("{}: invalid value: integer `{}`, expected {}", at, out, expected));
  return {};
}

// An array under `key`: absent gives an empty list, null and other types are refused.
Result for_each_element(const Json& object, const char* key, std::string_view at,
                        const std::function<Result(const Json&, const std::string&)>& read) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  const std::string here = path_of(at, key);
  if (!it->is_array()) return std::unexpected(invalid_type(*it, "a sequence", here));
  // Each element is read with its own path, such as "components[2]". The first failure ends the
  // walk, and elements read before it stay in the caller's list.
  for (std::size_t i = 0; i < it->size(); ++i)
    if (auto r = read((*it)[i], fmt::format("{}[{}]", here, i)); !r) return r;
  return {};
}

Result read_artifact(const Json& j, types::RuntimeArtifact& a, const std::string& at) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct RuntimeArtifact", at));
  if (auto r = only_keys(j, {"url", "sha256", "size_bytes", "format"}, at); !r) return r;
  if (auto r = read_string(j, "url", a.url, at); !r) return r;
  if (auto r = read_string(j, "sha256", a.sha256, at); !r) return r;
  // An explicit null counts as no size, whereas 0 is kept as a stated size.
  if (auto it = j.find("size_bytes"); it != j.end() && !it->is_null()) {
    std::uint64_t size = 0;
    if (auto r = read_unsigned(*it, std::numeric_limits<std::uint64_t>::max(), size, path_of(at, "size_bytes"), "u64");
        !r)
      return r;
    a.size_bytes = size;
  }
  return read_optional_string(j, "format", a.format, at);
}

Result read_component(const Json& j, types::RuntimeComponent& c, const std::string& at) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct RuntimeComponent", at));
  // Unknown keys are checked before required ones, so a misspelt "verison" is reported as unknown
  // rather than "version" as missing.
  if (auto r = only_keys(j, {"id", "version", "platform", "artifact", "exe_relpath", "min_shell_version", "mirror_urls"},
                         at);
      !r)
    return r;
  if (auto r = read_string(j, "id", c.id, at); !r) return r;
  if (auto r = read_string(j, "version", c.version, at); !r) return r;
  if (auto r = read_string(j, "platform", c.platform, at); !r) return r;
  // Only absence is caught here; a null or otherwise mistyped artifact gets past the lookup and is
  // refused by read_artifact.
  auto artifact = j.find("artifact");
  if (artifact == j.end()) return std::unexpected(fmt::format("{}: missing field `artifact`", at));
  if (auto r = read_artifact(*artifact, c.artifact, path_of(at, "artifact")); !r) return r;
  if (auto r = read_string(j, "exe_relpath", c.exe_relpath, at); !r) return r;
  if (auto r = read_optional_string(j, "min_shell_version", c.min_shell_version, at); !r) return r;
  return for_each_element(j, "mirror_urls", at, [&c](const Json& url, const std::string& here) -> Result {
    if (!url.is_string()) return std::unexpected(invalid_type(url, "a string", here));
    c.mirror_urls.push_back(url.get<std::string>());
    return {};
  });
}

// The payload: the top-level object without its "signature" member.
Result read_payload(const Json& j, types::RuntimeManifest& m) {
  // "signature" is not in this list, so the caller must have erased that member first or the
  // payload would be refused.
  if (auto r = only_keys(j, {"manifest_version", "published_at", "components"}, "manifest"); !r) return r;
  auto version = j.find("manifest_version");
  if (version == j.end()) return std::unexpected(std::string("manifest: missing field `manifest_version`"));
  std::uint64_t v = 0;
  // The limit makes the narrowing cast below lossless: 4294967295 passes, 4294967296 is refused.
  if (auto r = read_unsigned(*version, std::numeric_limits<std::uint32_t>::max(), v, "manifest_version", "u32"); !r)
    return r;
  m.manifest_version = static_cast<std::uint32_t>(v);
  if (auto r = read_optional_string(j, "published_at", m.published_at, ""); !r) return r;
  // A manifest without "components" still parses, with an empty list; the lack shows later, when a
  // component is selected.
  return for_each_element(j, "components", "", [&m](const Json& c, const std::string& here) -> Result {
    // Filled as a local and appended only once it has been read whole, so the list holds no
    // half-read component.
    types::RuntimeComponent component;
    if (auto r = read_component(c, component, here); !r) return r;
    m.components.push_back(std::move(component));
    return {};
  });
}

// Checks only the shape of the block. Whether the algorithm and key id are acceptable and the
// Base64 decodes is decided during signature verification.
std::expected<types::ManifestSignature, std::string> read_signature(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct ManifestSignature", "signature"));
  types::ManifestSignature s;
  if (auto r = only_keys(j, {"key_id", "algorithm", "signature"}, "signature"); !r) return std::unexpected(r.error());
  if (auto r = read_string(j, "key_id", s.key_id, "signature"); !r) return std::unexpected(r.error());
  if (auto r = read_string(j, "algorithm", s.algorithm, "signature"); !r) return std::unexpected(r.error());
  if (auto r = read_string(j, "signature", s.signature, "signature"); !r) return std::unexpected(r.error());
  return s;
}

// Compact JSON, members in ascending byte order of their keys at every level; strings keep
// their characters raw but for the quotation mark, the backslash and control characters.
std::expected<std::string, std::string> canonical_payload_bytes(const Json& payload) {
  try {
    // The signature depends on these exact bytes: {"b": 1, "a": 2} must become {"a":2,"b":1}, and
    // one added space would make existing signatures fail. dump() throws on strings that are not
    // valid UTF-8, hence the catch.
    return SortedJson(payload).dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<types::ParsedSignedManifest, std::string> parse_signed_manifest(std::string_view text) {
  auto root = utils::json_input::parse(text);
  if (!root) return std::unexpected(fmt::format("manifest_parse_failed: {}", root.error().message));
  // Valid JSON that is not an object, such as [], cannot hold a signature and gets the same code
  // as an object without one.
  if (!root->is_object()) return std::unexpected(std::string("manifest_signature_missing"));
  auto signature_member = root->find("signature");
  if (signature_member == root->end()) return std::unexpected(std::string("manifest_signature_missing"));
  auto signature = read_signature(*signature_member);
  if (!signature) return std::unexpected(fmt::format("manifest_signature_parse_failed: {}", signature.error()));

  // A signature cannot cover itself, so it is removed from a copy of the document before
  // serialising.
  Json payload = *root;
  payload.erase("signature");
  // The bytes come from the JSON as received, not from the records. A "size_bytes" of null
  // therefore stays in the signed bytes although the record treats it as absent.
  auto bytes = canonical_payload_bytes(payload);
  if (!bytes) return std::unexpected(fmt::format("manifest_canonicalize_failed: {}", bytes.error()));

  types::ParsedSignedManifest parsed;
  if (auto r = read_payload(payload, parsed.manifest); !r)
    return std::unexpected(fmt::format("manifest_parse_failed: {}", r.error()));
  parsed.signature = std::move(*signature);
  parsed.payload_bytes = std::move(*bytes);
  return parsed;
}

}  // namespace kerno::engine::runtime::manifest::parse
