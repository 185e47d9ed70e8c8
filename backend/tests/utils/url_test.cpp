// URLs from settings: parts, path replacement and the form logged.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>

#include "utils/text.hpp"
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

// The parts libcurl's URL parser gives for `text`, read the way the program read them when it
// parsed with libcurl (with `any_scheme`, host lower-cased; without, only the schemes libcurl
// knows); none when libcurl refuses the text or finds no host.
struct Parts {
  std::string href, scheme, host, path;
  std::optional<std::string> port;
  bool operator==(const Parts&) const = default;
};

std::optional<Parts> parsed_by_libcurl(const std::string& text, bool any_scheme) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0)) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto host = part(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  if (any_scheme) curl_url_set(url.get(), CURLUPART_HOST, utils::text::ascii_lower(*host).c_str(), 0);
  return Parts{part(CURLUPART_URL).value(), part(CURLUPART_SCHEME).value(), part(CURLUPART_HOST).value(),
               part(CURLUPART_PATH).value(), part(CURLUPART_PORT)};
}

std::optional<Parts> parsed_by_program(const std::string& text, bool any_scheme) {
  auto url = any_scheme ? Url::parse(text) : Url::parse_as_written(text, true);
  if (!url) return std::nullopt;
  return Parts{url->href(), url->scheme(), url->host(), url->path(), url->port()};
}

// The program's parser accepts and refuses what libcurl's does, with the same parts, so that
// the start (which parses the built-in URLs) needs no libcurl and a URL checked by the program
// is one its HTTP transport takes.
TEST(Url, AcceptsAndRefusesWhatLibcurlDoes) {
  const char* const cases[] = {
      // schemes
      "https://Example.COM", "HTTPS://a.b:443/x", "Http://h", "ftp://h/", "foo://h/", "ws://h/x", "c:/x",
      "file:///tmp/x", "file://h/x", "mailto:x@y", "//h/x", "h/x", "", " http://h/", "1http://h/", "a+b.c-d://h/",
      // slashes after the scheme
      "http:/h/p", "http:h", "http:///h", "http:////h/x",
      // user information
      "http://u:p@h:8080/p?q=1#f", "http://@h/", "http://u@/x", "http://u:@h/", "http://:p@h/", "http://u:p:q@h/",
      "http://a@b@c/", "HtTp://u:P@HoSt:1/P",
      // IPv6 hosts
      "http://[::1]:8741/x", "http://[::1", "http://[fe80::1%25eth0]/", "http://[fe80::1%eth0]/", "http://[FE80::A]/",
      "http://[0:0:0:0:0:0:0:1]/", "http://[::ffff:1.2.3.4]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[zz]/",
      "http://[::1]x/", "http://[::1]:/", "abc://[::1]:5/",
      // IPv4 forms
      "http://1.2.3/", "http://0x7f.1/", "http://1.2.3.4.5/", "http://256.1.1.1/", "http://1.16777216/",
      "http://4294967295/", "http://4294967296/", "http://0x/", "http://08.1.1.1/", "http://010.1/",
      // ports
      "http://h:80/", "http://h:99999/", "http://h:0/", "http://h:/p", "http://h:8a/", "http://h:+80/",
      "https://h:00443/x", "http://h:65535", "http://h:65536", "http://h:-1/", "http://h:1:2/", "http://h.:80",
      // host names and percent-encoding
      "http://ex ample/", "http://h\\x", "http://\xc3\xbc.de/", "http://h%41/", "http://h%2f/", "http://h%/",
      "http://h%zz/", "http://h_x/", "http://h;x/", "http://h{/", "http://", "http://h\x7f/",
      // paths, queries, fragments
      "http://h/a b", "http://h/%7e%zz", "http://h/a/../b/./c", "http://h?x", "http://h#f", "http://h/ ",
      "http://h/?a b", "http://h/#a b", "http://h/?", "http://h/#", "http://h////x", "http://h/a%20b/../c",
      "http://h/..", "http://h/a/..", "http://h/a/.", "http://h/p?x#y#z", "http://h/%2e%2e/x", "http://h/x\\y",
      "http://h/?a=1&b", "http://h/\tx", "http://h/a/./../b/../../c/", "http://h/a/b/../../../..", "http://h/.",
      "http://h/./", "http://h/a/..b", "http://h/a/.b/", "http://h?#", "http://h#?", "http://h/?q#", "http://h/%",
      "http://h/\xc3\xbc", "http://h?a=\xc3\xbc",
      // more hosts, ports and logins
      "http://u%40x:p%3A@h/", "https://user@[::1]:8/x", "http://[::1%25eth0]:80/", "HTTP://[::1]", "http://[::]/",
      "http://h:080", "http://[::1]:080/", "https://h:443", "rtsp://h", "HTTPS://H:1/", "http://1.2.3.4:5/",
      "http://0/", "http://0.0.0.0/", "http://127.1/", "http://0177.0.0.1/", "http://-h-/", "http://h..com/",
      "http://.h/", "http://u:p@/", "http://:80/", "http://@:80/", "http://h:80:80/",
  };
  for (const std::string text : cases) {
    for (bool any_scheme : {true, false}) {
      SCOPED_TRACE(::testing::Message() << text << (any_scheme ? " (any scheme)" : " (known schemes)"));
      const auto expected = parsed_by_libcurl(text, any_scheme);
      const auto got = parsed_by_program(text, any_scheme);
      EXPECT_EQ(got.has_value(), expected.has_value());
      if (got && expected) {
        EXPECT_EQ(got->href, expected->href);
        EXPECT_EQ(got->scheme, expected->scheme);
        EXPECT_EQ(got->host, expected->host);
        EXPECT_EQ(got->port, expected->port);
        EXPECT_EQ(got->path, expected->path);
      }
    }
  }
}

}  // namespace
}  // namespace kerno::utils::url
