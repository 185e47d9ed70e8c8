// The per-launch token and the rule that decides whether a URL names the local engine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/local_token.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::local_token {
namespace {

// Covers which URLs count as the local engine, where the token for a request comes from, and how
// the two combine: the header is added only if the URL qualifies and a token is known. The managed
// token and the environment variable are both process-wide, so the TokenRules fixture clears them
// after each test.
TEST(LoopbackUrlRule, OnlyLoopbackHostsWithTheExplicitEnginePort) {
  struct Case {
    const char* url;
    bool engine;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8741/health", true},
      {"http://LOCALHOST:8741", true},
      {"http://[::1]:8741/v1/transcribe", true},
      {"https://127.0.0.1:8741/x?y=1#z", true},
      {"  http://localhost:8741/  ", true},
      {"http://user:pw@127.0.0.1:8741/", true},
      {"http://127.0.0.1/health", false},
      {"http://127.0.0.1:80/health", false},
      {"http://127.0.0.1:8742/health", false},
      {"http://127.0.0.2:8741/health", false},
      {"http://0.0.0.0:8741/health", false},
      {"http://example.com:8741/health", false},
      {"http://localhost.example.com:8741/", false},
      {"127.0.0.1:8741/health", false},
      {"/health", false},
      {"", false},
      {"http://[::1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_asr_loopback_url(c.url), c.engine);
  }
}

class TokenRules : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both values outlive a test, so leaving them set would change the outcome of later ones.
    set_managed_local_token(std::nullopt);
    ::unsetenv("KERNO_LOCAL_TOKEN");
  }
};

TEST_F(TokenRules, ManagedTokenFirstThenTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> managed;
    const char* env;  // nullptr: unset
    std::optional<std::string> expected;
  };
  // A blank managed token counts as none. The environment value is trimmed, so " dev-token\t"
  // gives "dev-token", while a managed token is passed on with its spaces.
  const Case cases[] = {
      {"managed wins", "kerno-a", "dev-token", "kerno-a"},
      {"managed kept untrimmed", " kerno-a ", nullptr, " kerno-a "},
      {"blank managed falls back", "   ", " dev-token\t", "dev-token"},
      {"environment alone", std::nullopt, "dev-token", "dev-token"},
      {"blank environment", std::nullopt, "  ", std::nullopt},
      {"nothing known", std::nullopt, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_managed_local_token(c.managed);
    // Each row sets or removes the variable, so no value carries over from the row before.
    if (c.env) ::setenv("KERNO_LOCAL_TOKEN", c.env, 1);
    else ::unsetenv("KERNO_LOCAL_TOKEN");
    EXPECT_EQ(resolve_local_token_for_request(), c.expected);
  }
}

TEST_F(TokenRules, HeaderOnlyForTheEngine) {
  set_managed_local_token("kerno-t");
  utils::http::HttpRequest local;
  apply_local_token_if_asr_loopback(local, "http://127.0.0.1:8741/v1/transcribe");
  ASSERT_EQ(local.headers.size(), 1u);
  EXPECT_EQ(local.headers[0], (std::pair<std::string, std::string>{kHeader, "kerno-t"}));

  utils::http::HttpRequest remote;
  // Port and path match the engine's, and https is accepted on loopback, so it is the host that
  // keeps the token from being sent.
  apply_local_token_if_asr_loopback(remote, "https://api.example.com:8741/v1/transcribe");
  EXPECT_TRUE(remote.headers.empty());

  // With no token the header is left out altogether, not sent empty.
  set_managed_local_token(std::nullopt);
  utils::http::HttpRequest without;
  apply_local_token_if_asr_loopback(without, "http://127.0.0.1:8741/v1/transcribe");
  EXPECT_TRUE(without.headers.empty());
}

TEST(LaunchToken, KernoPrefixAndAFreshUuid) {
  const std::string a = new_launch_token();
  const std::string b = new_launch_token();
  // 6 characters of prefix plus 36 of UUID.
  EXPECT_EQ(a.size(), 42u);
  ASSERT_TRUE(a.starts_with("kerno-"));
  EXPECT_TRUE(utils::uuid::is_canonical(a.substr(6)));
  // Position 14 of a UUID's text is its version digit, and 4 means randomly generated.
  EXPECT_EQ(a[6 + 14], '4');
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kerno::engine::local_token
