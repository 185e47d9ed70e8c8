// The proxy command from the front end to the engine.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "engine/local_token.hpp"
#include "engine/loopback.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::loopback {
namespace {

TEST(LoopbackRules, Paths) {
  struct Case {
    const char* path;
    // The exact text expected back, or nullopt when the path must be refused.
    std::optional<std::string> accepted;
  };
  // Only outer blanks are trimmed; percent escapes come back undecoded, so `%2e%2e` passes while a
  // literal `..` segment fails. The match is on whole segments, which is why `..b` is accepted. In
  // the no-break and ideographic space rows the closing `z` matters: a hex escape runs on through
  // every hex digit, so a letter such as `b` there would become part of the escape.
  const Case cases[] = {
      {"/health", "/health"},
      {"  /v1/transcribe/status?job_id=a%2F..  ", "/v1/transcribe/status?job_id=a%2F.."},
      {"/a/%2e%2e/b", "/a/%2e%2e/b"},
      {"/a/..b/c", "/a/..b/c"},
      {"/", "/"},
      {"/a/../b", std::nullopt},
      {"/..", std::nullopt},
      {"/a/..", std::nullopt},
      {"health", std::nullopt},
      {"http://evil.example/", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/a b", std::nullopt},
      {"/a\tb", std::nullopt},
      {"/a\r\nHost: x", std::nullopt},
      {"/a\x7f", std::nullopt},
      {"/a\xc2\xa0z", std::nullopt},        // no-break space
      {"/a\xe3\x80\x80z", std::nullopt},    // ideographic space
      {"/\xe8\xbd\xac\xe5\x86\x99", "/\xe8\xbd\xac\xe5\x86\x99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = normalize_path(c.path);
    if (c.accepted) EXPECT_EQ(got, *c.accepted);
    else EXPECT_EQ(got, std::unexpected(std::string("invalid_loopback_path")));
  }
}

TEST(LoopbackRules, MethodsAndTimeouts) {
  struct Case {
    // Absent and empty differ: no method means GET, an empty one is an error.
    std::optional<std::string> method;
    std::expected<std::string, std::string> result;
  };
  // Syntax is judged before the allowed list. `put` is a well-formed name and gets the "not
  // allowed" error, while `ge t` is malformed and is quoted back in upper case as `GE T`.
  const Case cases[] = {
      {std::nullopt, "GET"},
      {"post", "POST"},
      {" Get ", "GET"},
      {"put", std::unexpected("loopback_method_not_allowed")},
      {"DELETE", std::unexpected("loopback_method_not_allowed")},
      {"", std::unexpected("invalid_http_method:")},
      {"ge t", std::unexpected("invalid_http_method:GE T")},
      {"g(et", std::unexpected("invalid_http_method:G(ET")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method.value_or("(absent)"));
    EXPECT_EQ(normalize_method(c.method), c.result);
  }
  using std::chrono::milliseconds;
  EXPECT_EQ(clamp_timeout(std::nullopt), milliseconds(10000));
  // Values are held between 1000 and 900000 ms: 0 rises to the lower bound, 2500 stays as it is
  // and a full day drops to the upper bound. Only an absent value gives the default of 10000.
  EXPECT_EQ(clamp_timeout(0), milliseconds(1000));
  EXPECT_EQ(clamp_timeout(2500), milliseconds(2500));
  EXPECT_EQ(clamp_timeout(86400000), milliseconds(900000));
}

TEST(LoopbackCommand, RefusalsBeforeAnyRequest) {
  testing::TempDir home;
  struct Case {
    const char* args;
    // The JSON text as printed, so the quotes belong to the expected value.
    const char* rejection;
  };
  // The last row passes the path, method and port rules and fails only because nothing listens on
  // 8741; a running engine on the test machine would change its result.
  const Case cases[] = {
      {R"({"path":"/a/../b"})", R"("invalid_loopback_path")"},
      {R"({"path":"/health","method":"put"})", R"("loopback_method_not_allowed")"},
      {R"({"path":"/health","port":1})", R"("loopback_port_not_allowed")"},
      {R"({"path":"/health","port":8741})",
       R"("本机 127.0.0.1:8741 无 kerno-asr 在监听（侧车仅绑定 IPv4 loopback）。请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto result = testing::invoke(home.path(), "asr_loopback_request", c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, std::string(c.rejection) + "\n");
  }
}

// A stand-in engine that records what reached it.
class FakeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handlers record the request before answering, so a test sees it once answered.
    server_.Get("/json", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"phase":"running"})", "application/json");
    });
    server_.Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"ok":true})", "application/json");
    });
    server_.Get("/html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("<html>busy</html>", "text/html");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // The redirect points at another host. The test expects the 302 itself back, which shows that
    // the client does not follow it.
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://example.com/elsewhere");
    });
    testing::listen_like_the_engine(server_);
    // Binding on the test's own thread lets a port that is already taken fail here.
    // `listen_after_bind` then blocks until `stop()`, so it needs a thread of its own.
    ASSERT_TRUE(server_.bind_to_port("127.0.0.1", 8741));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The thread may not be accepting yet when its constructor returns; without this wait the
    // first request could be refused.
    ASSERT_TRUE(testing::wait_until([] { return testing::port_8741_listening(); }, std::chrono::seconds(5)));
  }
  // `stop()` must come first, since it makes `listen_after_bind` return; `join()` would otherwise
  // wait forever.
  void TearDown() override {
    server_.stop();
    thread_.join();
    local_token::set_managed_local_token(std::nullopt);
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_ = req;
  }
  // Returns a copy, so the test can read it without holding the lock that the server's threads
  // take in `record`.
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  httplib::Request seen_;
};

TEST_F(FakeEngine, AnswersPassThroughWhateverTheirStatus) {
  struct Case {
    const char* path;
    int status;
    Json body;
  };
  // A JSON answer is parsed, any other text becomes a JSON string, and an empty body becomes the
  // empty string. `/missing` has no handler, so the server library itself answers 404.
  const Case cases[] = {
      {"/json?job_id=a%20b&x=1", 200, Json::parse(R"({"phase":"running"})")},
      {"/html", 503, Json("<html>busy</html>")},
      {"/empty", 204, Json("")},
      {"/moved", 302, Json("")},
      {"/missing", 404, Json("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = loopback_request_json(c.path, std::nullopt, std::nullopt, std::nullopt, 2000);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
  }
}

TEST_F(FakeEngine, QueryBodyAndTokenReachTheEngine) {
  local_token::set_managed_local_token("kerno-test-token");
  // A lower-case method, a GET with a body and the explicit port 8741 are all accepted together.
  auto answer = loopback_request_json("/json?job_id=j1", "get", Json{{"job_id", "j1"}}, 8741, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto req = last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.get_param_value("job_id"), "j1");
  // The stand-in does not read GET bodies; the length shows the body went out.
  EXPECT_EQ(req.get_header_value("Content-Length"), std::to_string(std::string(R"({"job_id":"j1"})").size()));
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("x-kerno-local-token"), "kerno-test-token");

  // Clearing the token must drop the header altogether, not send it blank.
  local_token::set_managed_local_token(std::nullopt);
  answer = loopback_request_json("/json", "POST", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->body, Json::parse(R"({"ok":true})"));
  req = last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_FALSE(req.has_header("x-kerno-local-token"));
  EXPECT_TRUE(req.body.empty());
}

}  // namespace
}  // namespace kerno::engine::loopback
