// JSON texts from outside the process: nesting is bounded before anything is built.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "utils/json_input.hpp"
#include "utils/json_wire_parse.hpp"

namespace kerno::utils::json_input {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonInput, BoundsNestingAndKeepsTheParsersOwnErrors) {
  using Kind = ParseError::Kind;
  struct Case {
    const char* name;
    std::string text;
    std::optional<Kind> refused;
  };
  const Case cases[] = {
      {"a flat object", R"({"cmd":"app_version","args":{"a":[1,2,{"b":null}]}})", std::nullopt},
      {"arrays at the limit", nested(kMaxDepth), std::nullopt},
      {"arrays one deeper", nested(kMaxDepth + 1), Kind::TooDeep},
      {"objects one deeper", std::string(kMaxDepth + 1, '{'), Kind::TooDeep},
      {"a hundred thousand levels", nested(100000), Kind::TooDeep},
      // Brackets inside strings are text, escaped quotes included.
      {"brackets in a string", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", std::nullopt},
      {"closing before opening", "]]]]" + nested(kMaxDepth), Kind::Syntax},
      {"not JSON", "{\"a\":", Kind::Syntax},
      {"empty", "", Kind::Syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.text);
    ASSERT_EQ(parsed.has_value(), !c.refused) << (parsed ? "" : parsed.error().message);
    if (!c.refused) continue;
    EXPECT_EQ(parsed.error().kind, *c.refused);
    if (*c.refused == Kind::TooDeep) EXPECT_EQ(parsed.error().message, "JSON nesting deeper than 128 levels");
    else EXPECT_NE(parsed.error().message.find("parse error"), std::string::npos) << parsed.error().message;
  }
}

TEST(JsonInput, ADocumentAtTheLimitSurvivesCopiesAndPrinting) {
  auto parsed = parse(nested(kMaxDepth, '[', ']'));
  ASSERT_TRUE(parsed);
  Json copy = *parsed;
  EXPECT_EQ(copy.dump(), nested(kMaxDepth));
}


TEST(JsonInput, BuildsTheSameDocumentAsThePlainParserWithRepeatsNoted) {
  namespace wire = utils::json_wire_parse;
  const char* texts[] = {
      R"({"z":1,"a":[true,false,null,-1,18446744073709551615,2.5e-3,"s"],"m":{"k":{"j":[]}},"e":{}})",
      R"([{"a":1},{"b":[{"c":{"d":"e"}}]},[],{}])",
      R"("just a string")",
      R"(-0.0)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto parsed = parse(text, Repeats::Note);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dump(), Json::parse(text).dump());
  }
  // The last value wins at the first key's place; the repeat is noted on its own object only.
  auto repeated = parse(R"({"b":1,"a":{"k":1,"k":{"x":2},"j":3},"b":[4]})", Repeats::Note);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(wire::repeated_key(*repeated), "b");
  EXPECT_EQ(wire::repeated_key((*repeated)["a"]), "k");
  EXPECT_EQ((*repeated)["b"], Json::parse("[4]"));
  EXPECT_EQ((*repeated)["a"]["k"], Json::parse(R"({"x":2})"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : (*repeated)["a"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "j", std::string("\0repeated_key", 13)}));
  auto kept = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->dump(), R"({"b":3,"a":2})");
  EXPECT_FALSE(wire::repeated_key(*kept));
  EXPECT_TRUE(wire::parse("{\"a\":", false).is_discarded());
  EXPECT_THROW(wire::parse("[1,]"), Json::parse_error);
}

TEST(JsonInput, ManyKeysAndManyObjectsKeepTheirOrder) {
  std::string wide = "{", list = "[";
  for (int i = 0; i < 50000; ++i) {
    wide += (i ? "," : "") + fmt::format("\"k{}\":{}", 49999 - i, i);
    list += (i ? "," : "") + fmt::format("{{\"i\":{},\"i\":{}}}", i, -i);
  }
  wide += ",\"k0\":-1}";
  list += "]";
  auto object = parse(wide, Repeats::Note);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->size(), 50001u);  // with the mark of the repeated key
  EXPECT_EQ(object->begin().key(), "k49999");
  EXPECT_EQ((*object)["k0"], -1);
  EXPECT_EQ(json_wire_parse::repeated_key(*object), "k0");
  auto objects = parse(list, Repeats::Note);
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->size(), 50000u);
  EXPECT_EQ((*objects)[49999]["i"], -49999);
  EXPECT_EQ(json_wire_parse::repeated_key((*objects)[7]), "i");
}

}  // namespace
}  // namespace kerno::utils::json_input
