// The minimum-shell-version rule: dotted numeric cores, pre-releases and build information.
#include <gtest/gtest.h>

#include "engine/runtime/manifest/version.hpp"

namespace kerno::engine::runtime::manifest::version {
namespace {

// Checks by tables which minimum versions a shell version meets, then looks at the parser's output
// directly. The first table runs against the built-in shell version and the second passes both
// sides, to pin down how pre-releases are ordered. In both, text that does not parse means the
// minimum is not met.
TEST(ShellVersion, MinimumsAgainstTheShell) {
  struct Case {
    const char* minimum;
    bool met;
  };
  const Case cases[] = {
      {"1.0", true},           {"1.0.0-rc.1", true}, {"0.9", true},     {" 1.0.0 ", true}, {"1", true},
      {"1.0.0+build.5", true}, {"1.0.0-", true},     {"1.0.1", false},  {"1.0.0.1", false}, {"2", false},
      {"v1.0.0", false},       {"1..0", false},      {"", false},       {"+1.0.0", false}, {"1.0.x", false},
      {"99999999999999999999", false},  // does not fit in 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimum);
    EXPECT_EQ(is_shell_version_compatible(kShellVersion, c.minimum), c.met);
  }
}

TEST(ShellVersion, PreReleaseOrdering) {
  struct Case {
    const char* shell;
    const char* minimum;
    bool met;
  };
  const Case cases[] = {
      {"1.0.0-rc.2", "1.0.0-rc.10", false},     // numeric identifiers compare by value
      {"1.0.0-rc.10", "1.0.0-rc.2", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // numeric sorts before text
      {"1.0.0-alpha", "1.0.0-alpha.1", false},  // fewer identifiers is lower
      {"1.0.0-", "1.0.0-a", false},
      {"1.0.0-RC", "1.0.0-rc", false},          // bytes: upper case first
      {"1.0.0-rc.01", "1.0.0-rc.1", true},      // 01 equals 1
      {"1.0.0-rc.1", "1.0.0", false},           // a pre-release is below its release
      {"1.0.0+build", "1.0.0", true},
      {"1.0.0", "1.0.0", true},
      {"bad", "1.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + " >= " + c.minimum);
    EXPECT_EQ(is_shell_version_compatible(c.shell, c.minimum), c.met);
  }
}

TEST(ShellVersion, PartsOfAVersionText) {
  // Spaces around each part are trimmed, empty pre-release identifiers are dropped and the text
  // after '+' is ignored, so "rc. .1" yields rc and 1.
  auto parsed = parse_version_parts(" 1. 2 .3-rc. .1+meta ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->core, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_TRUE(parsed->pre_release);
  EXPECT_EQ(*parsed->pre_release, (std::vector<std::string>{"rc", "1"}));
  auto dash_only = parse_version_parts("2-");
  ASSERT_TRUE(dash_only);
  // A bare dash gives a pre-release that is present but empty, which differs from having none.
  EXPECT_TRUE(dash_only->pre_release && dash_only->pre_release->empty());
  // Without a numeric core there is no version.
  EXPECT_FALSE(parse_version_parts("-rc"));
}

}  // namespace
}  // namespace kerno::engine::runtime::manifest::version
