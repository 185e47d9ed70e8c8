#include "app/json_wire_parse.hpp"

#include <algorithm>
#include <vector>

namespace kerno::app::json_wire_parse {

namespace {

// Holds the repeated key; no key that a reader looks up starts with a NUL.
constexpr std::string_view kRepeatedKeyMark{"\0repeated_key", 13};

// The first name that occurs twice; none when all differ.
std::optional<std::string> first_repeat(std::vector<std::string> keys) {
  std::ranges::sort(keys);
  auto at = std::ranges::adjacent_find(keys);
  if (at == keys.end()) return std::nullopt;
  return *at;
}

}  // namespace

Json parse(std::string_view text, bool allow_exceptions) {
  // The keys of every open object; an object that ends with fewer members than keys had
  // one of them twice.
  std::vector<std::vector<std::string>> open;
  auto note = [&open](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty()) open.back().push_back(parsed.get<std::string>());
        break;
      case Json::parse_event_t::object_end:
        if (open.empty()) break;
        if (parsed.is_object() && parsed.size() < open.back().size())
          if (auto key = first_repeat(std::move(open.back()))) parsed[std::string(kRepeatedKeyMark)] = *key;
        open.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  return Json::parse(text, note, allow_exceptions);
}

std::optional<std::string> repeated_key(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(kRepeatedKeyMark));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kerno::app::json_wire_parse
