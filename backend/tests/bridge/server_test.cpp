// `kerno --serve`: token, bridge over HTTP, entry document with its policy, media.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "kerno_test_paths.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<KernoServe>(home_.path(), Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}});
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null client_
    // or port 0.
    ASSERT_NE(server_->port(), 0);
    // regex_match must cover the whole string: exactly 32 lowercase hex digits, with nothing
    // before or after them.
    ASSERT_TRUE(std::regex_match(server_->token(), std::regex("[0-9a-f]{32}"))) << server_->token();
    port_ = server_->port();
    token_ = server_->token();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  // Builds a new set of headers on each call, so a caller may add its own, as the range test does.
  httplib::Headers with_token() const { return {{"x-kerno-token", token_}}; }

  // Members are destroyed in reverse order, so the server goes before the directory it works in.
  // Keep home_ above server_.
  TempDir home_;
  std::unique_ptr<KernoServe> server_;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServeTest, EveryRequestNeedsTheToken) {
  struct Case {
    const char* path;
    httplib::Headers headers;
    int status;
  };
  // A wrong token in the query, a wrong one in the header, and none at all. "/" with a wrong token
  // is refused although "/" without one is answered.
  const Case cases[] = {
      {"/?token=0000", {}, 403},
      {"/index.html", {{"x-kerno-token", "0000"}}, 403},
      {"/events", {}, 403},
      {"/asset/%2Fetc%2Fpasswd", {}, 403},
      // A cookie is never a token: browsers send it to every port of 127.0.0.1.
      {"/events", {{"Cookie", "kerno_token=" + token_}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path, c.headers);
    // The result is false when no answer came at all; reading a status from it would then be
    // invalid.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // The command itself is valid and succeeds with the token in the bridge test, so the 403 can
  // only come from the missing token.
  auto post = client_->Post("/ipc", R"({"cmd":"app_version"})", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
}

TEST_F(ServeTest, SecondServerOnTheSamePortFailsToListen) {
  // The second server gets its own data directory, so the port is what it has in common with the
  // first.
  TempDir other;
  BackgroundProcess second({KERNO_BINARY, "--serve", "--port", std::to_string(port_)},
                           {{"XDG_DATA_HOME", other.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", "1"}});
  EXPECT_EQ(second.read_line(std::chrono::seconds(20)), std::nullopt) << "a second server shares the port";
  EXPECT_EQ(second.terminate(), 1);
  // The failed attempt must not disturb the first server, which still has to answer on the port.
  auto res = client_->Get("/", with_token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ServeTest, BridgeAnswersInEnvelopes) {
  struct Case {
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      // Only the desktop window restarts itself; the server answers and keeps serving.
      {R"({"cmd":"plugin:process|restart"})", R"({"ok":false,"error":"unsupported"})"},
      {R"({"cmd":"app_version"})", R"({"ok":true,"value":"1.0.0"})"},
      {R"({"cmd":"nope","args":{}})", R"({"ok":false,"error":"Command nope not found"})"},
      {R"({"cmd":"plugin:window|minimize"})", R"({"ok":false,"error":"Command plugin:window|minimize not allowed by ACL"})"},
      {R"({"cmd":"plugin:app|version"})", R"({"ok":true,"value":"1.0.0"})"},
      {R"({"cmd":"ui_desktop_log","args":{}})",
       R"({"ok":false,"error":"invalid args `level` for command `ui_desktop_log`: command ui_desktop_log missing required key level"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = client_->Post("/ipc", with_token(), c.body, "application/json");
    ASSERT_TRUE(res);
    // A command that fails still answers 200; its failure shows only in "ok" and "error" of the
    // body.
    EXPECT_EQ(res->status, 200);
    // Compared as text, so the order of the keys and the exact wording of each error count too.
    EXPECT_EQ(res->body, c.answer);
  }
}

TEST_F(ServeTest, OpeningThePageGivesAFreshNonceAndNoCookie) {
  auto first = client_->Get(("/?token=" + token_).c_str());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  EXPECT_FALSE(first->has_header("Set-Cookie"));
  // The match results point into this string, so it has to be a named variable that outlives them,
  // not a temporary.
  std::string csp = first->get_header_value("Content-Security-Policy");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(csp, m, std::regex("style-src 'self' 'nonce-([^']+)'"))) << csp;
  std::string nonce = m[1];
  // The page must carry the very nonce its header names, or the browser would refuse the styles
  // marked with it.
  EXPECT_NE(first->body.find("nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_EQ(first->body.find("__KERNO_STYLE_NONCE__"), std::string::npos);
  // A nonce covers style elements but not style attributes, so under this policy a browser would
  // ignore such an attribute.
  EXPECT_EQ(first->body.find("style=\""), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);

  // A reload has no token in its address: the page itself is public.
  auto second = client_->Get("/");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body.find("nonce=\"" + nonce + "\""), std::string::npos);
}

TEST_F(ServeTest, EventsReachAListener) {
  auto listen = client_->Post("/ipc", with_token(), R"({"cmd":"plugin:event|listen","args":{"event":"ping"}})",
                              "application/json");
  ASSERT_TRUE(listen);
  // rfind from position 0 tests only the start of the body: the value after it is not fixed by
  // this test.
  ASSERT_EQ(listen->body.rfind(R"({"ok":true,"value":)", 0), 0u);
  std::string received;
  // The stream's request stays open until the receiver ends it, so it has its own client and
  // thread and leaves client_ free to emit.
  httplib::Client stream("127.0.0.1", port_);
  std::thread reader([&] {
    stream.Get("/events", with_token(), [&](const char* data, std::size_t n) {
      received.append(data, n);
      // Data may arrive in pieces, so it is gathered and searched as a whole. True keeps the
      // stream open; once an empty line follows "data:", the event is complete and false ends the
      // request.
      return received.find("\n\n", received.find("data:")) == std::string::npos ||
             received.find("data:") == std::string::npos;
    });
  });
  auto emit = client_->Post("/ipc", with_token(),
                            R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})",
                            "application/json");
  ASSERT_TRUE(emit);
  // The reader writes `received` without a lock, so it may be read only after the join.
  reader.join();
  EXPECT_NE(received.find(R"(data: {"kind":"event","event":"ping","payload":{"n":1}})"), std::string::npos)
      << received;
}

TEST_F(ServeTest, MediaUnderProjectsIsServedWithRanges) {
  fs::path media = data_root_for(home_.path()) / "projects" / "p" / "f.wav";
  write_file(media, std::string(1000, 'x'));
  // The absolute path is encoded so that its slashes do not split the address.
  std::string url = "/asset/" + percent_encode(media.string());
  auto whole = client_->Get(url.c_str(), with_token());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.size(), 1000u);
  auto headers = with_token();
  // Both ends of a range count: 10 to 19 is 19 - 10 + 1 = 10 bytes. The bytes are all alike, so
  // only Content-Range shows which ones were sent.
  headers.emplace("Range", "bytes=10-19");
  auto part = client_->Get(url.c_str(), headers);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body.size(), 10u);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/1000");
  // The database lies in the same data root but outside "projects", so even a request with the
  // right token gets 403.
  fs::path db = data_root_for(home_.path()) / "kerno.sqlite3";
  auto refused = client_->Get(("/asset/" + percent_encode(db.string())).c_str(), with_token());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

}  // namespace
}  // namespace kerno::testing
