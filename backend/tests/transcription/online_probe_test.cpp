// The online probes: the time-out clamp, the health probe's verdicts against a plain HTTP
// peer on 127.0.0.1 (with its one direct retry), the iFlytek credential probe against the
// fake service and its verdict table, the log lines (no key, no query string) and the two
// commands through the real dispatcher.
#include <gtest/gtest.h>

#include <future>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/handle.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_bridge.hpp"
#include "transcription/online_probe.hpp"
#include "transcription/online_secret_store.hpp"
#include "transcription/probe_http.hpp"
#include "transcription/providers/xunfei_speed_asr/probe.hpp"
#include "transcription/xunfei_fixture.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::transcription::online_probe {
namespace {

namespace fs = std::filesystem;
namespace probe = providers::xunfei_speed_asr::probe;
using probe_http::ProbeClients;
using testing::FakeAnswer;

// Replies name this address even when a test route carries the connection to the fake, so the
// tests compare against it.
constexpr const char* kOstQueryUrl = "https://ost-api.xfyun.cn/v2/ost/query";

// The route changes only where the connection goes; the URL and the host name in the request stay
// as they were. A client that cannot be built makes value() throw, which fails the test at once.
std::shared_ptr<utils::http::HttpClient> direct_client(std::optional<utils::http::HttpTestRoute> route = {}) {
  return probe_http::build_stt_probe_blocking_client(false, std::move(route)).value();
}

// A plain HTTP peer: "/status/N" answers N with a body (none for 204).
class PlainPeer {
 public:
  PlainPeer() {
    server_.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req);
      res.status = std::stoi(req.matches[1]);
      // A 204 may not have a body under HTTP. The other answers carry 100,000 bytes, none of which
      // may appear in the verdict: a 404 gives just "HTTP 404".
      if (res.status != 204) res.set_content(std::string(100'000, 'b'), "text/plain");
    });
    // "/redirect?to=URL" answers 302 to URL.
    server_.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req);
      // The parameter arrives percent-decoded, so a caller that passes a full URL has to encode it
      // first.
      res.set_redirect(req.get_param_value("to"));
    });
    // Binding comes before the thread starts, so the port is known as soon as the constructor
    // returns. Waiting for the server to run also keeps the destructor of a very short test from
    // calling stop() before there is a loop to stop.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() makes the listening call return, and the join must follow: destroying a thread that is
  // still joinable ends the process.
  ~PlainPeer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  int port() const { return port_; }
  // Returns a copy made under the lock, because a server thread may be replacing the headers at
  // the same time.
  httplib::Headers last_headers() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int hits() const { return hits_.load(); }

 private:
  // Runs on the server's threads. Each request overwrites the headers of the one before, so after
  // a followed redirect they are those of the final request, while the counter has gone up by two.
  void remember(const httplib::Request& req) {
    ++hits_;
    std::lock_guard lock(mutex_);
    last_ = req.headers;
  }
  httplib::Server server_;
  std::mutex mutex_;
  httplib::Headers last_;
  std::atomic<int> hits_{0};
  int port_ = 0;
  std::thread thread_;
};

// Takes connections and never answers them.
class StallingListener {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. No
  // accept() is needed: the kernel completes the handshake for connections waiting in the backlog,
  // and the client then waits for an answer that does not come.
  StallingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The three calls run in this order and stop at the first failure, since listen needs the
    // bound address and getsockname the chosen port.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("stalling listener");
    port_ = ntohs(addr.sin_port);
  }
  ~StallingListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Replaces the measured time with a fixed mark so that whole replies can be compared as text. It
// does so only when the field is there, so a reply without a latency is still seen to lack it.
Json wire(const SttOnlineProbeResponse& r) {
  Json j = r;
  if (j.contains("latencyMs")) j["latencyMs"] = "<ms>";
  return j;
}

TEST(SttProbe, TimeoutClamp) {
  // Zero means "not set" and gives the full 120000 ms instead of the minimum. Other values are
  // held between 1000 and 120000, so 500 becomes 1000 and 120001 becomes 120000.
  const std::pair<std::uint64_t, std::int64_t> cases[] = {
      {0, 120000}, {500, 1000}, {999, 1000}, {1000, 1000}, {30000, 30000}, {120001, 120000}, {200000, 120000}};
  for (const auto& [given, used] : cases) EXPECT_EQ(clamp_probe_timeout(given).count(), used) << given;
}

TEST(SttProbe, UrlRuleAndLoggedForm) {
  using online_bridge::is_allowed_stt_transcribe_url;
  for (const char* yes : {"https://api.example.com/v1", " https://x ", "http://localhost:9/a", "HTTP://LocalHost/",
                          "http://127.0.0.1:5000/x", "http://[::1]:8/"})
    EXPECT_TRUE(is_allowed_stt_transcribe_url(yes)) << yes;
  for (const char* no : {"http://192.168.1.5/x", "http://example.com", "ftp://localhost/", "not a url", "", "https://"})
    EXPECT_FALSE(is_allowed_stt_transcribe_url(no)) << no;
  // The logged form keeps scheme, host, port and path and drops the user info, the query and the
  // fragment, each of which can hold a credential.
  EXPECT_EQ(utils::url::endpoint_for_log(" https://u:p@api.example.com:8443/v1/models?key=sk-1#frag "),
            "https://api.example.com:8443/v1/models");
  EXPECT_EQ(utils::url::endpoint_for_log("https://api.example.com"), "https://api.example.com/");
  // Text that is no URL is logged as a dash, not echoed, so a key pasted into the URL field stays
  // out of the log.
  EXPECT_EQ(utils::url::endpoint_for_log("key=sk-1"), "-");
}

TEST(SttProbe, ResponseWireForm) {
  // Unset optional fields are left out of the reply, not written as null, while "available" is
  // written even when false. Comparing the dump also fixes the order of the fields.
  EXPECT_EQ(Json(SttOnlineProbeResponse{.state = "unconfigured", .message = "m"}).dump(),
            R"({"state":"unconfigured","available":false,"message":"m"})");
  EXPECT_EQ(Json(SttOnlineProbeResponse{.state = "available", .available = true, .endpoint = "e", .status = 204,
                                        .latency_ms = 7})
                .dump(),
            R"({"state":"available","available":true,"endpoint":"e","status":204,"latencyMs":7})");
}

TEST(SttProbe, RequestRecordsDecode) {
  // The headers are given with "b" before "a" and must keep that order, which a container sorted
  // by name would lose. The unknown key "x" is ignored.
  auto health = SttOnlineProbeRequest::from_json(Json::parse(R"({"url":"u","headers":{"b":"2","a":"1"},"timeoutMs":5,"x":1})"));
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->headers, (utils::http::Headers{{"b", "2"}, {"a", "1"}}));
  // The array form keeps a place for the headers, so null has to stand there when none are given.
  EXPECT_EQ(SttOnlineProbeRequest::from_json(Json::parse(R"(["u", null, 5])")).value().timeout_ms, 5u);
  EXPECT_EQ(SttOnlineProbeRequest::from_json(Json::parse(R"({"url":"u"})")).error(), "missing field `timeoutMs`");
  EXPECT_EQ(SttOnlineProbeRequest::from_json(Json::parse(R"({"url":"u","headers":{"a":1},"timeoutMs":5})")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_FALSE(SttOnlineProbeRequest::from_json(Json::parse(R"({"url":"u","timeoutMs":-1})")));
  // The positional order is app id, key, secret, time-out; checking the third value catches a swap
  // of key and secret.
  auto creds = SttXunfeiCredentialProbeRequest::from_json(Json::parse(R"(["a", "k", "s", 0])"));
  ASSERT_TRUE(creds) << creds.error();
  EXPECT_EQ(creds->api_secret, "s");
  EXPECT_EQ(SttXunfeiCredentialProbeRequest::from_json(Json::parse(R"({"appId":"a","apiKey":"k","timeoutMs":0})"))
                .error(),
            "missing field `apiSecret`");
}

class HealthProbe : public ::testing::Test {
 protected:
  // Calls the blocking probe directly, without the key store or the log, so what comes back is the
  // bare verdict.
  SttOnlineProbeResponse probe(const std::string& url, std::uint64_t timeout_ms = 5000,
                               std::optional<utils::http::Headers> headers = {}) {
    return probe_stt_online_health_blocking({url, std::move(headers), timeout_ms}, clients);
  }
  PlainPeer peer;
  // The first client stands for the proxied attempt and the second for the direct retry. Both are
  // built without a proxy here, so the tests do not depend on the machine's settings.
  ProbeClients clients{direct_client(), direct_client()};
};

TEST_F(HealthProbe, StatusVerdicts) {
  struct Case {
    int status;
    const char* wire;
  };
  // 401, 403 and 405 each have a state of their own, and 404 shows the general form for other
  // failures. A 405 still proves that the endpoint is reachable, which its message says.
  const Case cases[] = {
      {200, R"({"state":"available","available":true,"endpoint":"E","status":200,"latencyMs":"<ms>"})"},
      {204, R"({"state":"available","available":true,"endpoint":"E","status":204,"latencyMs":"<ms>"})"},
      {401, R"({"state":"unauthorized","available":false,"endpoint":"E","status":401,"latencyMs":"<ms>","message":"密钥被拒绝 (401)。"})"},
      {403, R"({"state":"forbidden","available":false,"endpoint":"E","status":403,"latencyMs":"<ms>","message":"访问被拒绝 (403)。"})"},
      {405, R"({"state":"method-not-allowed","available":false,"endpoint":"E","status":405,"latencyMs":"<ms>","message":"端点可达但不接受 GET；请确认转写 POST URL 正确，或使用厂商默认探测点。"})"},
      {404, R"({"state":"http-error","available":false,"endpoint":"E","status":404,"latencyMs":"<ms>","message":"HTTP 404"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = peer.url(fmt::format("/status/{}", c.status));
    std::string expected = c.wire;
    // The mark "E" with its two quotes is 3 characters long and gives way to the real URL, whose
    // port changes with each run.
    expected.replace(expected.find("\"E\""), 3, "\"" + url + "\"");
    // The probe gets the URL with spaces around it, and the reply must name the trimmed form.
    EXPECT_EQ(wire(probe("  " + url + " ")).dump(), expected);
  }
}

// Neither reply has a status or a latency, because no request was made. A blank URL leaves out the
// endpoint too, while a refused one is echoed back.
TEST_F(HealthProbe, UnconfiguredUrls) {
  EXPECT_EQ(wire(probe("   ")).dump(), R"({"state":"unconfigured","available":false,"message":"未配置在线 STT URL。"})");
  EXPECT_EQ(wire(probe("http://example.com/v1")).dump(),
            R"({"state":"unconfigured","available":false,"endpoint":"http://example.com/v1","message":)"
            R"("在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。"})");
  EXPECT_EQ(peer.hits(), 0);
}

TEST_F(HealthProbe, HeadersThatAreNotHttpAreDropped) {
  // One bad header does not fail the probe; that header is dropped and the rest are sent. Names
  // are trimmed first, so " x-good " survives, while a line break in a value or a space inside a
  // name rules the header out. A tab within a value is legal and stays.
  const auto reply = probe(peer.url("/status/200"), 5000,
                           utils::http::Headers{{" x-good ", "yes"}, {"x-bad", "a\nb"}, {"bad name", "v"},
                                                {"x-tab", "a\tb"}, {"accept", "text/plain"}});
  EXPECT_EQ(reply.state, "available");
  const auto seen = peer.last_headers();
  EXPECT_EQ(seen.find("x-good")->second, "yes");
  EXPECT_EQ(seen.count("x-bad"), 0u);
  EXPECT_EQ(seen.find("x-tab")->second, "a\tb");
  EXPECT_EQ(seen.count("accept"), 2u);  // the caller's is added, not replacing
}

TEST_F(HealthProbe, TimeoutThroughTheProxyThenDirect) {
  StallingListener stall;
  // The empty host and port at the start of the entry match every connection, so a client built
  // here ends up at the stalled listener whatever the URL says.
  auto to_stall = [&] {
    return direct_client(utils::http::HttpTestRoute{.connect_to = {fmt::format("::127.0.0.1:{}", stall.port())}});
  };
  const std::string url = peer.url("/status/200");

  // Timed out through the proxy, answered directly.
  clients.proxied = to_stall();
  // Only the first client was replaced, so this answer can only have come from the direct retry.
  EXPECT_EQ(probe(url, 1000).state, "available");

  // Timed out both ways: the second verdict.
  const auto timed_out = probe_stt_online_health_blocking({url, {}, 1000}, ProbeClients{to_stall(), to_stall()});
  EXPECT_EQ(timed_out.state, "timeout");
  EXPECT_EQ(timed_out.message, "探测超时（1000ms）。");
  // Without an answer there is no HTTP status to report, so the field stays unset.
  EXPECT_FALSE(timed_out.status);

  // Timed out through the proxy, refused directly: the first verdict stands.
  const auto kept = probe_stt_online_health_blocking(
      {url, {}, 1000},
      ProbeClients{to_stall(), direct_client(utils::http::HttpTestRoute{.connect_to = {"::127.0.0.1:1"}})});
  EXPECT_EQ(kept.state, "timeout");
  EXPECT_EQ(kept.message, "探测超时（1000ms）。");
}

TEST_F(HealthProbe, RefusedConnection) {
  // The test counts on nothing listening on port 1 of the loopback address, so the connection is
  // refused at once instead of timing out.
  const auto reply = probe("http://127.0.0.1:1/x", 2000);
  EXPECT_EQ(reply.state, "network-error");
  EXPECT_TRUE(reply.message->starts_with("无法连接：")) << *reply.message;
  // The latency is reported for a failed connection as well, unlike the status, which needs an
  // answer.
  EXPECT_TRUE(reply.latency_ms);
  EXPECT_FALSE(reply.status);
}

// Keys of the key store go only to the host they were saved for, also through redirects.
class StoredKeyProbe : public ::testing::Test {
 protected:
  // The key is bound to the host and port of saved_for; the path "/" does not limit it, as the
  // probes of "/status/200" show. EXPECT is used because the fatal ASSERT macros return from the
  // function and do not compile in a constructor.
  StoredKeyProbe() {
    EXPECT_TRUE(online_api_key_cmd::stt_save_api_key(state, {std::string("default"), "sk-stored-9d1e", saved_for.url("/")}));
  }
  // Goes through the entry point that looks the key up by its id under root and adds it to the
  // request. The caller's own headers stay empty, so a key seen by a peer came from the store.
  std::expected<SttOnlineProbeResponse, std::string> probe(const std::string& url, StoredKeyHeader key = {"default"}) {
    return run_online_health_probe(app, root.path(), {url, {}, 5000, std::move(key)}, clients);
  }
  // Looks for the key inside the value of every header, so it is found under any name and behind a
  // prefix such as "Bearer".
  static bool carries_key(const httplib::Headers& headers) {
    for (const auto& [name, value] : headers)
      if (value.find("sk-stored-9d1e") != std::string::npos) return true;
    return false;
  }
  // Declared before state, which is built from its path: members are initialized in the order of
  // their declaration.
  testing::TempDir root;
  DbState state{root.path(), root.path() / "kerno.sqlite3", nullptr};
  base::AppHandle app{base::AppConfig{}};
  PlainPeer saved_for;
  PlainPeer elsewhere;
  ProbeClients clients{direct_client(), direct_client()};
};

TEST_F(StoredKeyProbe, TheKeyGoesToItsOwnHostInTheHeaderAsked) {
  auto bearer = probe(saved_for.url("/status/200"), {"default", "authorization", "Bearer"});
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->state, "available");
  EXPECT_EQ(saved_for.last_headers().find("authorization")->second, "Bearer sk-stored-9d1e");
  // Without a scheme the header holds the bare key, with nothing put before it.
  ASSERT_TRUE(probe(saved_for.url("/status/200"), {"default", "xi-api-key", std::nullopt}));
  EXPECT_EQ(saved_for.last_headers().find("xi-api-key")->second, "sk-stored-9d1e");
  ASSERT_TRUE(probe(saved_for.url("/status/200"), {"default", "authorization", "Token"}));
  EXPECT_EQ(saved_for.last_headers().find("authorization")->second, "Token sk-stored-9d1e");
}

// What a settings profile that names another endpoint leads to: the key stays home.
TEST_F(StoredKeyProbe, AnotherEndpointGetsNoRequest) {
  auto reply = probe(elsewhere.url("/status/200"));
  // A withheld key is an ordinary reply with the state "unconfigured", not the error side of the
  // result, so callers have to look at the state.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->state, "unconfigured");
  EXPECT_FALSE(reply->available);
  EXPECT_EQ(reply->message, fmt::format("已保存的在线 STT 密钥只用于 127.0.0.1:{}，不会发送到 127.0.0.1:{}。请到「环境 → 在线 STT」"
                                        "为当前地址重新填写并保存。",
                                        saved_for.port(), elsewhere.port()));
  EXPECT_EQ(elsewhere.hits(), 0);
}

// A key saved without a host record is not bound to the endpoint a profile points at.
TEST_F(StoredKeyProbe, AKeyWithoutAHostRecordIsNotBoundToAnotherEndpoint) {
  // Written straight to the store, as the save command would have recorded a host with it.
  ASSERT_TRUE(online_secret_store::write_stt_secret(root.path(), "legacy", "sk-stored-9d1e"));
  auto reply = probe(elsewhere.url("/status/200"), {"legacy"});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->state, "unconfigured");
  EXPECT_EQ(reply->message, fmt::format("已保存的在线 STT 密钥未记录所属地址，不会发送到 127.0.0.1:{}。"
                                        "请到「环境 → 在线 STT」重新填写并保存后再使用。",
                                        elsewhere.port()));
  EXPECT_EQ(elsewhere.hits(), 0);
  // The refused probe must leave the key unbound; recording this address would let the next probe
  // send the key there.
  EXPECT_FALSE(online_secret_store::read_stt_secret_host(root.path(), "legacy"));
}

TEST_F(StoredKeyProbe, NoKeyFollowsARedirectToAnotherHost) {
  // HTTP clients commonly drop "authorization" when a redirect leads to another host but pass
  // custom headers on, so the names that carry keys for other services are tried as well.
  for (const char* header : {"authorization", "x-api-key", "xi-api-key"}) {
    SCOPED_TRACE(header);
    // Encoding keeps the inner URL together as one query value.
    const std::string away = saved_for.url("/redirect?to=" + utils::text::percent_encode(elsewhere.url("/status/200")));
    auto reply = probe(away, {"default", header, std::nullopt});
    ASSERT_TRUE(reply);
    // The redirect that is not followed becomes the result itself, so the reply shows its status
    // 302.
    EXPECT_EQ(reply->state, "http-error");
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(elsewhere.hits(), 0);
    EXPECT_FALSE(carries_key(elsewhere.last_headers()));
  }
  // A redirect on the same host is followed, with the key.
  auto same = probe(saved_for.url("/redirect?to=/status/204"));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->state, "available");
  // The peer keeps only its latest request, so these headers are from the request after the
  // redirect, not from the first one.
  EXPECT_TRUE(carries_key(saved_for.last_headers()));
}

TEST(XunfeiProbeVerdict, Table) {
  struct Case {
    long status;
    const char* body;
    const char* state;
    const char* message;
  };
  const char* kOk = "讯飞 OST 可达，凭证已通过签名校验；首次转写以实际上传结果为准。";
  // The query names a task that does not exist, so a "not found" answer is the good result: it
  // shows that the signature was accepted. That covers code 10401, code 0 as number or string, and
  // "no data found" in either text field, in any case. A body without a code gives -1 if it has a
  // message, as in the 400 row. A rejected signature can also arrive with status 200, and a 403
  // counts as unauthorized only if its text speaks of the signature.
  const Case cases[] = {
      {200, R"({"code":10401,"message":"task not exist"})", "available", kOk},
      {200, R"({"code":"0"})", "available", kOk},
      {200, R"({"code":7,"message":"No Data Found"})", "available", kOk},
      {200, R"({"code":7,"desc":"no data found"})", "available", kOk},
      {200, R"({"code":10313,"message":"appid mismatch"})", "http-error", "讯飞 OST 错误 10313：appid mismatch"},
      {400, R"({"message":"bad"})", "http-error", "讯飞 OST 错误 -1：bad"},
      {500, "not json", "http-error", "讯飞 OST HTTP 500 Internal Server Error: not json"},
      {200, "HMAC does not match", "unauthorized", "讯飞凭证校验失败，请检查 AppID、APISecret、APIKey。"},
      {401, "{}", "unauthorized", "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。"},
      {403, R"({"message":"Signature cannot be verified"})", "unauthorized",
       "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。"},
      {403, "forbidden here", "http-error", "讯飞 OST HTTP 403 Forbidden: forbidden here"},
      {200, R"({"message":5})", "available", kOk},
      {404, R"({"code":1})", "http-error", R"(讯飞 OST HTTP 404 Not Found: {"code":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The verdict is worked out from the status and the body alone, so the table needs no server;
    // the latency 12 and the endpoint are only passed through.
    const auto r = probe::judge_answer(kOstQueryUrl, c.status, c.body, 12);
    EXPECT_EQ(r.state, c.state);
    // The flag must agree with the state in each row, since a reader of the reply may use either.
    EXPECT_EQ(r.available, std::string(c.state) == "available");
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.latency_ms, 12u);
    EXPECT_EQ(r.endpoint, kOstQueryUrl);
  }
}

class XunfeiProbe : public ::testing::Test {
 protected:
  // The fake's route carries the connection while the request stays addressed to the real host,
  // which the signature check relies on. The temporary client lives until the end of the full
  // expression, and that covers the whole blocking call.
  SttOnlineProbeResponse probe_with(std::string app, std::string key, std::string secret, std::uint64_t timeout = 5000) {
    return probe_xunfei_credentials_blocking({std::move(app), std::move(key), std::move(secret), timeout},
                                             *direct_client(fake.route()));
  }
  testing::FakeIflytek fake;
};

TEST_F(XunfeiProbe, SignedQueryForAnImpossibleTask) {
  fake.query_script = {FakeAnswer::json(Json{{"code", 10401}, {"message", "task not exist"}})};
  // All three credentials have spaces around them. The body below shows the app id trimmed, and
  // the count of bad signatures shows that key and secret were trimmed before signing.
  const auto reply = probe_with(" app-test ", " key-test ", " " + fake.api_secret + " ");
  EXPECT_EQ(reply.state, "available") << reply.message.value_or("");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.endpoint, kOstQueryUrl);
  const auto sent = fake.requests_to("/v2/ost/query");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "ost-api.xfyun.cn");
  // The exact text is compared, so the order of the keys in the body counts too.
  EXPECT_EQ(sent[0].body, R"({"business":{"task_id":"kerno-probe-invalid-task-id"},"common":{"app_id":"app-test"}})");
  EXPECT_EQ(sent[0].headers.find("accept")->second, "application/json");
  EXPECT_EQ(fake.bad_signatures(), 0);
}

TEST_F(XunfeiProbe, WrongSecretIsUnauthorized) {
  // No answer is scripted here: the fake checks the signature itself and turns the request away,
  // which the counter confirms.
  const auto reply = probe_with("app-test", "key-test", "wrong");
  EXPECT_EQ(reply.state, "unauthorized");
  EXPECT_EQ(reply.message, "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。");
  EXPECT_EQ(fake.bad_signatures(), 1);
}

TEST_F(XunfeiProbe, BlankFieldsSendNothing) {
  // Each row blanks a different field, once with a space. The reply still names the endpoint,
  // because that address is fixed and not typed in by the user.
  for (const auto& [app, key, secret] : {std::tuple{"", "k", "s"}, std::tuple{"a", " ", "s"}, std::tuple{"a", "k", ""}}) {
    EXPECT_EQ(wire(probe_with(app, key, secret)).dump(),
              R"({"state":"unconfigured","available":false,"endpoint":"https://ost-api.xfyun.cn/v2/ost/query",)"
              R"("message":"请填写 AppID、APISecret、APIKey。"})");
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(XunfeiProbe, KeyThatIsNotAHeaderValueFailsBeforeSending) {
  // The line break would begin a second header if it were sent. The probe reports a network error,
  // not "unconfigured", because the field is not blank, and the fake sees no request.
  const auto reply = probe_with("app", "key\r\nx: y", fake.api_secret);
  EXPECT_EQ(reply.state, "network-error");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(XunfeiProbe, TimeoutAndRefusal) {
  const auto refused = probe_xunfei_credentials_blocking(
      {"a", "k", "s", 1000}, *direct_client(utils::http::HttpTestRoute{.connect_to = {"::127.0.0.1:1"}}));
  EXPECT_EQ(refused.state, "network-error");
  EXPECT_TRUE(refused.message->starts_with("无法连接讯飞 OST：")) << *refused.message;

  // The fake holds its answer until the probe has given up.
  std::promise<void> release;
  // A stored callback has to be copyable, and a plain future is not, so the handler holds a
  // shared_future. Each call waits on its own copy.
  fake.on_request = [held = release.get_future().share()](const std::string&) { std::shared_future<void>(held).wait(); };
  const auto slow = probe_with("a", "k", "s", 1000);
  // The release has to come before the test ends, since the fake's handler is blocked on it and
  // could not finish during teardown.
  release.set_value();
  EXPECT_EQ(slow.state, "timeout");
  EXPECT_EQ(slow.message, "探测超时（1000ms）。");
}

TEST_F(XunfeiProbe, LogCarriesNoCredentialAndNoQuery) {
  testing::TempDir dir;
  base::AppHandle app{base::AppConfig{}};
  const ProbeClients routed{direct_client(fake.route()), direct_client(fake.route())};
  fake.query_script = {FakeAnswer::json(Json{{"code", 10401}})};
  // A time-out of 0 is allowed here and means the default of 120000 ms.
  auto reply = run_xunfei_credentials_probe(app, dir.path(), {"app-test", "key-test-7f3a", fake.api_secret, 0}, routed);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->available);

  PlainPeer peer;
  // The key sits in the query string, and the 404 makes the probe log its result as a warning.
  auto health = run_online_health_probe(app, dir.path(), {peer.url("/status/404?key=sk-in-query-1234"), {}, 0},
                                        ProbeClients{direct_client(), direct_client()});
  ASSERT_TRUE(health);

  const std::string log = testing::read_file(dir.path() / "logs" / "desktop.log");
  // The tab before and the line break after pin the whole entry: the start of a credential probe
  // is logged without any field.
  EXPECT_NE(log.find("\tINFO stt_probe_xunfei_start\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tINFO stt_probe_xunfei_done state=available status=200 latency_ms="), std::string::npos) << log;
  // The logged URL ends right after the path, so the query is gone already at the start entry.
  EXPECT_NE(log.find(fmt::format("\tINFO stt_probe_start url=http://127.0.0.1:{}/status/404\n", peer.port())),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\tWARN stt_probe_done state=http-error status=404 latency_ms="), std::string::npos) << log;
  EXPECT_NE(log.find("message=HTTP 404\n"), std::string::npos) << log;
  // The whole log is searched for each secret, so a leak in any entry fails, not just in the ones
  // matched above.
  for (const char* secret : {"key-test-7f3a", "secret-test", "sk-in-query-1234"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(SttProbeCommands, ThroughTheDispatcher) {
  testing::TempDir home;
  PlainPeer peer;
  // The proxy variables are cleared for the command, because a proxy set on the machine could
  // otherwise take the request meant for the local peer.
  const std::map<std::string, std::optional<std::string>> no_proxy = {
      {"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}, {"all_proxy", std::nullopt},
      {"ALL_PROXY", std::nullopt}};
  // The command expects its record under "req". Here it gets the object form and further down the
  // array form.
  auto health = testing::invoke(home.path(), "stt_probe_online_health",
                                Json{{"req", {{"url", peer.url("/status/204")}, {"timeoutMs", 0}}}}.dump(), no_proxy);
  ASSERT_EQ(health.exit_code, 0) << health.out << health.err;
  Json reply = Json::parse(health.out);
  reply["latencyMs"] = "<ms>";
  // The doubled braces stand for single ones, as fmt reads a single brace as a placeholder.
  EXPECT_EQ(reply.dump(), fmt::format(R"({{"state":"available","available":true,"endpoint":"{}","status":204,"latencyMs":"<ms>"}})",
                                      peer.url("/status/204")));

  auto blank = testing::invoke(home.path(), "stt_probe_xunfei_credentials", R"({"req":["", "k", "s", 0]})", no_proxy);
  // A probe with a bad verdict is still a command that succeeded, so the exit code is 0 and the
  // verdict has to be read from the state.
  ASSERT_EQ(blank.exit_code, 0) << blank.out << blank.err;
  EXPECT_EQ(Json::parse(blank.out)["state"], "unconfigured");

  // Key, secret and time-out are all missing, and the decoder names the first of them. Unlike a
  // bad verdict, a record that cannot be decoded makes the command exit with 1.
  auto wrong = testing::invoke(home.path(), "stt_probe_xunfei_credentials", R"({"req":{"appId":"a"}})", no_proxy);
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.out.find("missing field `apiKey`"), std::string::npos) << wrong.out;
}

}  // namespace
}  // namespace kerno::transcription::online_probe
