#include "utils/json_wire_parse.hpp"

#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kerno::utils::json_wire_parse {

namespace {

// Holds the repeated key; no key that a reader looks up starts with a NUL.
constexpr std::string_view kRepeatedKeyMark{"\0repeated_key", 13};

using Members = Json::object_t::Container;

// An open object: where each key sits among its members, and the first key given twice.
struct OpenObject {
  std::unordered_map<std::string, std::size_t> index;
  std::optional<std::string> repeated;
};

// Builds the document in one pass. Members are appended in order with the key's position
// remembered, so a large object costs no search per key; a repeated key overwrites the
// value in place (the last one wins) and is noted when `note_repeats` is set.
class DomBuilder {
 public:
  DomBuilder(Json& root, bool note_repeats, bool allow_exceptions, std::size_t max_values)
      : root_(root), note_repeats_(note_repeats), allow_exceptions_(allow_exceptions), values_left_(max_values) {}

  bool over_limit() const { return over_limit_; }

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    if (!take_value()) return false;
    Json* object = slot();
    *object = Json::object();
    stack_.push_back(object);
    objects_.emplace_back();
    return true;
  }

  bool key(std::string& name) {
    if (!take_value()) return false;
    OpenObject& open = objects_.back();
    Members& members = *stack_.back()->get_ptr<Json::object_t*>();
    auto [at, inserted] = open.index.try_emplace(name, members.size());
    if (inserted) {
      members.emplace_back(std::move(name), nullptr);
      pending_ = &members.back().second;
    } else {
      if (!open.repeated) open.repeated = name;
      pending_ = &members[at->second].second;
      *pending_ = nullptr;
    }
    return true;
  }

  bool end_object() {
    OpenObject& open = objects_.back();
    if (note_repeats_ && open.repeated) (*stack_.back())[std::string(kRepeatedKeyMark)] = *open.repeated;
    objects_.pop_back();
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (!take_value()) return false;
    Json* array = slot();
    *array = Json::array();
    stack_.push_back(array);
    return true;
  }

  bool end_array() {
    stack_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    if (allow_exceptions_) throw error;
    return false;
  }

 private:
  // Where the next value goes: the root, the member whose key came last, or a new array element.
  Json* slot() {
    if (stack_.empty()) return &root_;
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& elements = *parent.get_ptr<Json::array_t*>();
      elements.emplace_back();
      return &elements.back();
    }
    return std::exchange(pending_, nullptr);
  }

  bool take_value() {
    if (values_left_ == 0) {
      over_limit_ = true;
      return false;
    }
    --values_left_;
    return true;
  }

  template <class V>
  bool place(V&& value) {
    if (!take_value()) return false;
    *slot() = Json(std::forward<V>(value));
    return true;
  }

  Json& root_;
  const bool note_repeats_;
  const bool allow_exceptions_;
  std::vector<Json*> stack_;
  std::vector<OpenObject> objects_;
  Json* pending_ = nullptr;
  std::size_t values_left_;
  bool over_limit_ = false;
};

Json build(std::string_view text, bool note_repeats, bool allow_exceptions) {
  Json root;
  DomBuilder builder(root, note_repeats, allow_exceptions, std::numeric_limits<std::size_t>::max());
  if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true)) return Json(Json::value_t::discarded);
  return root;
}

}  // namespace

Json parse(std::string_view text, bool allow_exceptions) { return build(text, true, allow_exceptions); }

Json parse_keeping_last(std::string_view text, bool allow_exceptions) { return build(text, false, allow_exceptions); }

std::optional<Json> parse_bounded(std::string_view text, bool note_repeats, std::size_t max_values) {
  Json root;
  DomBuilder builder(root, note_repeats, true, max_values);
  if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true) && builder.over_limit())
    return std::nullopt;
  return root;
}

std::optional<std::string> repeated_key(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(kRepeatedKeyMark));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace utils::json_wire_parse
