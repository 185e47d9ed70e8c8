#pragma once
// The settings profile document (`SettingsProfileV1` and its records): the typed reading from a
// JSON value under the document's rules (every key listed, required keys present, null meaning
// absent, exact value types), its normalised JSON form in the records' key order, and the checks
// that export and import both run.
#include <expected>
#include <optional>
#include <string>

#include "utils/json.hpp"

namespace kerno::maintenance::profile {

// A read document: the JSON form with the records' keys in their order and absent keys left out.
struct SettingsProfileV1 {
  Json document;

  // The reader's one-line text on the first problem ("missing field `model`", ...).
  static std::expected<SettingsProfileV1, std::string> from_json(const Json& value);
};

// The first failed check's message; the messages are the users'.
std::expected<void, std::string> validate_profile(const SettingsProfileV1& profile);

}  // namespace kerno::maintenance::profile
