// URLs from settings: parts, path replacement and the form logged.
#include <gtest/gtest.h>

#include "utils/url.hpp"

namespace kerno::utils::url {
namespace {

TEST(Url, PartsAndPath) {
  auto url = Url::parse("HTTP://User:Pw@LocalHost:11434/v1/?a=1#f").value();
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), "localhost");
  EXPECT_EQ(url.path(), "/v1/");
  url.set_path("/v1/chat/completions");
  EXPECT_EQ(url.href(), "http://User:Pw@localhost:11434/v1/chat/completions?a=1#f");
  EXPECT_EQ(Url::parse("http://[::1]:8/").value().host(), "[::1]");
  for (const char* bad : {"", "https://", "no scheme", "/path/only"}) EXPECT_FALSE(Url::parse(bad)) << bad;
}

TEST(Url, LoopbackHostsAreExactlyThree) {
  for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host : {"127.0.0.2", "localhost.", "0.0.0.0", "::1", "example.com"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

TEST(Url, LoggedFormDropsCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@api.example.com/v1?x=1", "https://api.example.com/v1?x=1"},
      {"https://api.example.com/v1?api_key=sk-1&model=m&token=t&Signature=s",
       "https://api.example.com/v1?api_key=[REDACTED]&model=m&token=[REDACTED]&Signature=[REDACTED]"},
      {"http://127.0.0.1:11434/api/tags", "http://127.0.0.1:11434/api/tags"},
      {"not a url", "not a url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url_for_log(in), out) << in;
}

}  // namespace
}  // namespace kerno::utils::url
