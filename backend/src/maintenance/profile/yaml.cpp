#include "maintenance/profile/yaml.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace kerno::maintenance::profile {
namespace {

// Builds the tree from the parser's events.
class TreeBuilder : public YAML::EventHandler {
 public:
  std::optional<YamlNode> root;
  std::optional<std::string> error;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { add(YamlNode{}); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    if (!error) error = fmt::format("YAML 别名（alias）不受支持，位于第 {} 行", mark.line + 1);
    add(YamlNode{});
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t, const std::string& value) override {
    YamlNode node{.kind = YamlNode::Kind::scalar, .text = value, .plain = tag != "!"};
    add(std::move(node));
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open_.push_back({YamlNode{.kind = YamlNode::Kind::sequence}, std::nullopt, {}});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open_.push_back({YamlNode{.kind = YamlNode::Kind::mapping}, std::nullopt, {}});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YamlNode node;
    std::optional<YamlNode> pending_key;  // a mapping's key waiting for its value
    std::vector<std::string> keys;        // scalar keys seen, for the duplicate check
  };
  std::vector<Open> open_;

  void close() {
    YamlNode done = std::move(open_.back().node);
    open_.pop_back();
    add(std::move(done));
  }
  void add(YamlNode node) {
    if (open_.empty()) {
      root = std::move(node);
      return;
    }
    Open& parent = open_.back();
    if (parent.node.kind == YamlNode::Kind::sequence) {
      parent.node.items.push_back(std::move(node));
    } else if (!parent.pending_key) {
      if (node.kind == YamlNode::Kind::scalar) {
        for (const auto& seen : parent.keys)
          if (seen == node.text && !error) error = fmt::format("duplicate key `{}` in one mapping", node.text);
        parent.keys.push_back(node.text);
      }
      parent.pending_key = std::move(node);
    } else {
      parent.node.entries.emplace_back(std::move(*parent.pending_key), std::move(node));
      parent.pending_key.reset();
    }
  }
};

// Scanners for the core schema's number forms: one pass over the text, no backtracking, so a
// scalar of any length costs its length.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (done() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take_any(std::string_view set) {
    if (done() || set.find(text_[at_]) == std::string_view::npos) return false;
    ++at_;
    return true;
  }
  // At least one character of the class; true when any was taken.
  template <class Pred>
  bool take_run(Pred pred) {
    const std::size_t from = at_;
    while (!done() && pred(text_[at_])) ++at_;
    return at_ > from;
  }
  bool take_word(std::initializer_list<std::string_view> words) {
    for (auto word : words)
      if (text_.substr(at_) == word) {
        at_ = text_.size();
        return true;
      }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?[0-9]+
bool is_decimal_integer(std::string_view text) {
  Scan s(text);
  s.take_any("-+");
  return s.take_run(is_digit) && s.done();
}

// 0o[0-7]+ or 0x[0-9a-fA-F]+
bool is_prefixed_integer(std::string_view text, char mark, bool (*digit)(char)) {
  Scan s(text);
  return s.take('0') && s.take(mark) && s.take_run(digit) && s.done();
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_decimal_float(std::string_view text) {
  Scan s(text);
  s.take_any("-+");
  if (s.take('.')) {
    if (!s.take_run(is_digit)) return false;
  } else {
    if (!s.take_run(is_digit)) return false;
    if (s.take('.')) s.take_run(is_digit);
  }
  if (s.take_any("eE")) {
    s.take_any("-+");
    if (!s.take_run(is_digit)) return false;
  }
  return s.done();
}

// A decimal text too large for a double reads as an infinity, not an error.
double to_double(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::optional<std::uint64_t> to_unsigned(const std::string& digits, int base) {
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// A plain scalar as the YAML core schema reads it.
Json resolve_plain(const std::string& text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  if (is_decimal_integer(text)) {
    if (text[0] == '-') {
      errno = 0;
      const long long value = std::strtoll(text.c_str(), nullptr, 10);
      if (errno != ERANGE) return value;
    } else if (auto value = to_unsigned(text[0] == '+' ? text.substr(1) : text, 10)) {
      return *value;
    }
    return to_double(text);
  }
  if (is_prefixed_integer(text, 'o', is_octal))
    if (auto value = to_unsigned(text.substr(2), 8)) return *value;
  if (is_prefixed_integer(text, 'x', is_hex))
    if (auto value = to_unsigned(text.substr(2), 16)) return *value;
  if (is_decimal_float(text)) return to_double(text);
  {
    Scan s(text);
    const bool minus = text[0] == '-';
    s.take_any("-+");
    if (s.take('.') && s.take_word({"inf", "Inf", "INF"})) return minus ? -INFINITY : INFINITY;
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return NAN;
  return text;
}

// How OpenAI-compatible API keys begin.
constexpr std::string_view kSecretKeyPrefix = "sk-";

std::optional<std::string> label_for_key(const std::string& key) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"token", "token"},       {"accessToken", "token"},  {"access_token", "token"},
      {"apiKey", "api_key"},    {"api_key", "api_key"},    {"secret", "secret"},
      {"secrets", "secret"},    {"apiSecret", "secret"},   {"api_secret", "secret"},
      {"authorization", "authorization"}, {"Authorization", "authorization"},
  };
  for (const auto& [name, label] : kNames)
    if (key == name) return std::string(label);
  return std::nullopt;
}

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<std::string> label_for_text(const std::string& text) {
  if (text.find("Bearer ") != std::string::npos) return std::string("token");
  std::size_t i = 0;
  while (i < text.size()) {
    if (!token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && token_char(text[i])) ++i;
    std::string token = text.substr(start, i - start);
    if (token.size() >= 16 && token.starts_with(kSecretKeyPrefix))
      return std::string("api_key");
  }
  return std::nullopt;
}

// Text that must be quoted to read back as the same text.
bool needs_quotes(const std::string& text) {
  if (text.empty()) return true;
  if (!resolve_plain(text).is_string()) return true;
  if (text.front() == ' ' || text.back() == ' ') return true;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) return true;
  if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos || text.back() == ':') return true;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string double_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A text holding a line break, as a literal block below a key at `indent`.
std::string literal_block(const std::string& text, int indent) {
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
  std::string header = "|";
  if (!text.empty() && (text.front() == ' ' || text.front() == '\n')) header += "2";
  header += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  std::string out = header + "\n";
  std::string body = text.substr(0, text.size() - trailing);
  std::size_t start = 0;
  while (true) {
    auto nl = body.find('\n', start);
    std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    out += line.empty() ? "\n" : pad + line + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (std::size_t i = 1; i < trailing; ++i) out += "\n";
  return out;
}

bool has_control_other_than_newline(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
  return false;
}

std::string scalar_text(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    double d = value.get<double>();
    std::string text = fmt::format("{}", d);
    if (std::isfinite(d) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  }
  const std::string& text = value.get_ref<const std::string&>();
  if (has_control_other_than_newline(text)) return double_quoted(text);
  return needs_quotes(text) ? single_quoted(text) : text;
}

void write_mapping(const Json& object, int indent, std::string& out) {
  std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;
    std::string key_text = needs_quotes(key) ? single_quoted(key) : key;
    if (value.is_object()) {
      if (value.empty()) {
        out += pad + key_text + ": {}\n";
      } else {
        out += pad + key_text + ":\n";
        write_mapping(value, indent + 2, out);
      }
    } else if (value.is_string() && value.get_ref<const std::string&>().find('\n') != std::string::npos &&
               !has_control_other_than_newline(value.get_ref<const std::string&>())) {
      out += pad + key_text + ": " + literal_block(value.get<std::string>(), indent);
    } else {
      out += pad + key_text + ": " + scalar_text(value) + "\n";
    }
  }
}

}  // namespace

std::expected<YamlNode, std::string> parse_yaml(std::string_view text) {
  std::stringstream in{std::string(text)};
  try {
    YAML::Parser parser(in);
    TreeBuilder builder;
    if (!parser.HandleNextDocument(builder)) return YamlNode{};
    if (builder.error) return std::unexpected(*builder.error);
    TreeBuilder extra;
    if (parser.HandleNextDocument(extra)) return std::unexpected(std::string("the file holds more than one YAML document"));
    return builder.root.value_or(YamlNode{});
  } catch (const YAML::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Json yaml_to_json(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::null: return nullptr;
    case YamlNode::Kind::scalar: return node.plain ? resolve_plain(node.text) : Json(node.text);
    case YamlNode::Kind::sequence: {
      Json out = Json::array();
      for (const auto& item : node.items) out.push_back(yaml_to_json(item));
      return out;
    }
    case YamlNode::Kind::mapping: {
      Json out = Json::object();
      for (const auto& [key, value] : node.entries) out[key.text] = yaml_to_json(value);
      return out;
    }
  }
  return nullptr;
}

YamlNode json_to_yaml_node(const Json& value) {
  if (value.is_null()) return YamlNode{};
  if (value.is_object()) {
    YamlNode node{.kind = YamlNode::Kind::mapping};
    for (const auto& [key, item] : value.items())
      node.entries.emplace_back(YamlNode{.kind = YamlNode::Kind::scalar, .text = key, .plain = false}, json_to_yaml_node(item));
    return node;
  }
  if (value.is_array()) {
    YamlNode node{.kind = YamlNode::Kind::sequence};
    for (const auto& item : value) node.items.push_back(json_to_yaml_node(item));
    return node;
  }
  if (value.is_string()) return YamlNode{.kind = YamlNode::Kind::scalar, .text = value.get<std::string>(), .plain = false};
  return YamlNode{.kind = YamlNode::Kind::scalar, .text = value.dump(), .plain = true};
}

std::optional<std::string> find_forbidden_secret_field(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::mapping:
      for (const auto& [key, value] : node.entries) {
        if (key.kind == YamlNode::Kind::scalar && !(key.plain && !resolve_plain(key.text).is_string()))
          if (auto label = label_for_key(key.text)) return label;
        if (auto label = find_forbidden_secret_field(value)) return label;
      }
      return std::nullopt;
    case YamlNode::Kind::sequence:
      for (const auto& item : node.items)
        if (auto label = find_forbidden_secret_field(item)) return label;
      return std::nullopt;
    case YamlNode::Kind::scalar:
      if (node.plain && !resolve_plain(node.text).is_string()) return std::nullopt;
      return label_for_text(node.text);
    case YamlNode::Kind::null: return std::nullopt;
  }
  return std::nullopt;
}

std::string write_yaml(const Json& document) {
  std::string out;
  if (document.is_object() && document.empty()) return "{}\n";
  write_mapping(document, 0, out);
  return out;
}

}  // namespace kerno::maintenance::profile
