/*
 * Checks the scrubbing of diagnostic text: URLs lose credentials, query and fragment, bearer
 * tokens are masked, and the home folder becomes a tilde. One form takes a string and returns the
 * scrubbed text; the other walks a JSON document and changes its strings in place.
 */
#include "maintenance/diagnostics/text_scrub.hpp"

#include <string>

#include <gtest/gtest.h>

namespace text_scrub = kerno::maintenance::diagnostics::text_scrub;

TEST(TextScrub, SecretsUrlsAndTheHomeFolder) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // The home folder matches only as a whole path prefix: /home/alicexyz and /mnt/home/alice/x stay
  // as they are. A rebuilt URL also gets a lower-case host and a "/" when it had no path.
  const Case cases[] = {
      {"url loses user, password, query and fragment", "fetch https://bob:pw@Example.com:8443/a/b?token=t1&x=2#frag done",
       "fetch https://example.com:8443/a/b done"},
      {"url inside JSON keeps its quotes", R"({"url":"http://127.0.0.1:8741/v1/x?k=1"})",
       R"({"url":"http://127.0.0.1:8741/v1/x"})"},
      {"url without path", "manifest=https://cdn.example.org?sig=abc", "manifest=https://cdn.example.org/"},
      {"unparseable url keeps only its scheme", "see file:///etc/x?pw=1 now", "see file://[REDACTED] now"},
      {"bearer token", "Authorization: Bearer abc.def", "Authorization: Bearer [REDACTED]"},
      {"home folder becomes ~", "/home/alice/.local/share/k and /home/alice", "~/.local/share/k and ~"},
      {"a longer user name is not the home folder", "/home/alicexyz/a", "/home/alicexyz/a"},
      {"home inside another path stays", "/mnt/home/alice/x", "/mnt/home/alice/x"},
      {"home in a quoted JSON value", R"({"p":"/home/alice/a.wav"})", R"({"p":"~/a.wav"})"},
      {"plain text unchanged", "kerno-desktop 1.0.0\n", "kerno-desktop 1.0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_scrub::scrub(c.text, std::string("/home/alice")), c.expected);
  }
  // With no known home folder, paths are left alone.
  EXPECT_EQ(text_scrub::scrub("/home/alice/x", std::nullopt), "/home/alice/x");

  kerno::Json doc = {{"a", "/home/alice/x"}, {"list", {"https://u:p@h/x?q=1", 3}}, {"n", nullptr}};
  text_scrub::scrub_strings(doc, std::string("/home/alice"));
  // Strings inside the nested list are changed too, while the number and the null keep their
  // types.
  EXPECT_EQ(doc.dump(), R"({"a":"~/x","list":["https://h/x",3],"n":null})");
}
