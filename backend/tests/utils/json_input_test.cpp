// JSON texts from outside the process: nesting is bounded before anything is built.
#include <gtest/gtest.h>

#include "utils/json_input.hpp"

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

}  // namespace
}  // namespace kerno::utils::json_input
