// Who may ask what of `kerno --serve`, decided without a network.
#include <gtest/gtest.h>

#include "bridge/serve/request_policy.hpp"

namespace kerno::bridge::serve::request_policy {
namespace {

// No socket is opened: the port is just a number handed to the policy. The literal addresses in
// the cases must carry the same number, or the permitted ones would be refused.
constexpr int kPort = 43117;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

TEST(RequestPolicy, BridgeNeedsTokenHostOriginAndJson) {
  const std::string_view host = "127.0.0.1:43117";
  const std::string_view origin = "http://127.0.0.1:43117";
  const std::string_view json = "application/json";
  struct Case {
    // Fields a case leaves out keep their defaults, which is how a missing header, token or Host
    // is expressed.
    const char* name;
    RequestFacts request;
    bool allowed;
  };
  // Where the token is looked for depends on the path: /ipc takes it from the header, /events and
  // /asset/ from the query, and neither place stands in for the other. The page loads without a
  // token, yet a wrong one in its query is refused. Origin may be absent, but if present it must
  // match. The body type is compared without regard to case and without its parameters, so
  // "Application/JSON; charset=UTF-8" passes, while "application/jsonp" shows that a matching
  // prefix is not enough.
  const Case cases[] = {
      {"the page", {.method = "GET", .path = "/", .host = host}, true},
      {"a file of the page", {.method = "GET", .path = "/assets/index-x.js", .host = host}, true},
      {"the page with a wrong token", {.method = "GET", .path = "/", .host = host, .query_token = "nope"}, false},
      {"a call", {.method = "POST", .path = "/ipc", .host = host, .content_type = json, .header_token = kToken}, true},
      {"a call with its own origin",
       {.method = "POST", .path = "/ipc", .host = host, .origin = origin, .content_type = "Application/JSON; charset=UTF-8",
        .header_token = kToken},
       true},
      {"a call without a token", {.method = "POST", .path = "/ipc", .host = host, .content_type = json}, false},
      {"a call with a wrong token",
       {.method = "POST", .path = "/ipc", .host = host, .content_type = json, .header_token = "0123"}, false},
      {"a call from another port",
       {.method = "POST", .path = "/ipc", .host = host, .origin = "http://127.0.0.1:8080", .content_type = json,
        .header_token = kToken},
       false},
      {"a call from an opaque origin",
       {.method = "POST", .path = "/ipc", .host = host, .origin = "null", .content_type = json, .header_token = kToken},
       false},
      {"a call to a rebound name",
       {.method = "POST", .path = "/ipc", .host = "evil.example:43117", .content_type = json, .header_token = kToken},
       false},
      {"localhost is another name",
       {.method = "POST", .path = "/ipc", .host = "localhost:43117", .content_type = json, .header_token = kToken}, false},
      {"no Host at all", {.method = "POST", .path = "/ipc", .content_type = json, .header_token = kToken}, false},
      {"a text body", {.method = "POST", .path = "/ipc", .host = host, .content_type = "text/plain", .header_token = kToken},
       false},
      {"a JSON look-alike",
       {.method = "POST", .path = "/ipc", .host = host, .content_type = "application/jsonp", .header_token = kToken}, false},
      {"no body type", {.method = "POST", .path = "/ipc", .host = host, .header_token = kToken}, false},
      {"a GET of /ipc", {.method = "GET", .path = "/ipc", .host = host, .query_token = kToken}, false},
      {"events with the token query", {.method = "GET", .path = "/events", .host = host, .query_token = kToken}, true},
      {"events without a token", {.method = "GET", .path = "/events", .host = host}, false},
      {"media with the token query", {.method = "GET", .path = "/asset/%2Fa.wav", .host = host, .query_token = kToken},
       true},
      {"media with a right header but a wrong query",
       {.method = "GET", .path = "/asset/%2Fa.wav", .host = host, .header_token = kToken, .query_token = "x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allowed(c.request, kPort, kToken), c.allowed);
  }
}

TEST(RequestPolicy, OnlyCallsTakeABodyOfAnnouncedBoundedLength) {
  // The limit itself must pass and one byte more must not. Both are header text, kept in locals
  // that outlive the cases.
  const std::string limit = std::to_string(kMaxCallBodyBytes);
  const std::string past = std::to_string(kMaxCallBodyBytes + 1);
  struct Case {
    const char* name;
    RequestFacts request;
    // The HTTP status to refuse with, or nullopt when the body rules have no objection. That is
    // not yet permission: "a call" has no Host and no token here and still gets nullopt, since
    // those are for allowed to judge.
    std::optional<int> refusal;
  };
  // The method is judged before the length, so a post to the page gets 405 and not 413. Chunked
  // encoding on a call gives 411 even beside a valid Content-Length. The length must be plain
  // digits that fit 64 bits: 18446744073709551616 is one more than the largest such number, and it
  // has to give 400 where wrapping round to 0 would let it through. A length of 0 on a GET counts
  // as no body.
  const Case cases[] = {
      {"the page", {.method = "GET", .path = "/"}, std::nullopt},
      {"the page's head", {.method = "HEAD", .path = "/"}, std::nullopt},
      {"the page with an empty body", {.method = "GET", .path = "/", .content_length = "0"}, std::nullopt},
      {"a post to the page", {.method = "POST", .path = "/", .content_length = "5"}, 405},
      {"a delete of a file", {.method = "DELETE", .path = "/assets/x.js"}, 405},
      {"a get with a body", {.method = "GET", .path = "/", .content_length = "5"}, 413},
      {"a chunked get", {.method = "GET", .path = "/", .transfer_encoding = "chunked"}, 413},
      {"media with a body", {.method = "GET", .path = "/asset/%2Fa.wav", .content_length = "1"}, 413},
      {"a call", {.method = "POST", .path = "/ipc", .content_length = "20"}, std::nullopt},
      {"the largest call", {.method = "POST", .path = "/ipc", .content_length = limit}, std::nullopt},
      {"a call past the limit", {.method = "POST", .path = "/ipc", .content_length = past}, 413},
      {"a call of 2^64 bytes", {.method = "POST", .path = "/ipc", .content_length = "18446744073709551616"}, 400},
      {"a call without a length", {.method = "POST", .path = "/ipc"}, 411},
      {"a chunked call",
       {.method = "POST", .path = "/ipc", .content_length = "20", .transfer_encoding = "chunked"}, 411},
      {"a signed length", {.method = "POST", .path = "/ipc", .content_length = "+20"}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals are compared whole, so a missing refusal and a refusal with the wrong status
    // both fail.
    EXPECT_EQ(body_refusal(c.request), c.refusal);
  }
}

}  // namespace
}  // namespace kerno::bridge::serve::request_policy
