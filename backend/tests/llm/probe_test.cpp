// The connection probe: ping, models-list fallback, the direct retry around a broken
// proxy, the 20 s budget, and the command's answer and log lines.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/probe.hpp"
#include "llm/probe_http.hpp"

namespace kerno::llm::probe {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::ScopedEnv;

// An https address with a public host name. The route that setup_for hands to the client leads
// these requests to the fake server instead.
constexpr const char* kCloud = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions";
constexpr const char* kCloudModels = "https://dashscope.aliyuncs.com/compatible-mode/v1/models";

// The first argument of the builder tells the two clients apart: true for the one that goes by the
// proxy settings, false for the direct one. The direct client is a factory, so it is built only
// when the probe wants its second try. The route is captured by value and doesn't depend on the
// local variable.
ProbeSetup setup_for(const FakeChatServer& server) {
  auto route = server.route();
  return ProbeSetup{.proxied = probe_http::build_llm_probe_blocking_client(true, route).value(),
                    .direct = [route] { return probe_http::build_llm_probe_blocking_client(false, route); }};
}

const LlmProbeInput kInput{kCloud, "qwen-plus", "sk-probe"};

// Walks the status pairs of ping and models list. A ping of 401, 422 or 500 is the verdict at
// once, while 404 and 405 send the probe on to the models list.
TEST(LlmProbe, VerdictsByStatus) {
  struct Case {
    int chat;
    int models;
    bool ok;
    std::optional<int> status;
    const char* method;
    const char* endpoint;
    std::string message;
  };
  // The models status is picked so that a wrong turn shows: with 401/200, asking the list would
  // give ok instead of the refusal. After a 404 ping, a list answer of 200 or 401 decides, but 500
  // or 400 doesn't, and the verdict goes back to the ping with its 404 and its endpoint.
  const Case cases[] = {
      {200, 500, true, 200, "chat_completion_ping", kCloud, "模型与 API Key 可用（与自动标点相同路径验证）。"},
      {401, 200, false, 401, "chat_completion_ping", kCloud, "认证失败（HTTP 401），请检查 API Key。"},
      {422, 200, false, 422, "chat_completion_ping", kCloud, "请求被拒绝（HTTP 422），请检查模型 ID 是否与厂商控制台一致。"},
      {500, 200, false, 500, "chat_completion_ping", kCloud, "连接失败（HTTP 500），请检查 API 基址、模型 ID 或稍后重试。"},
      {404, 200, true, 200, "models_list", kCloudModels, "API Key 可用（models 列表探测）。"},
      {405, 401, false, 401, "models_list", kCloudModels, "认证失败（HTTP 401），请检查 API Key。"},
      {404, 500, false, 404, "chat_completion_ping", kCloud, "连接失败（HTTP 404），请检查 API 基址、模型 ID 或稍后重试。"},
      {404, 400, false, 404, "chat_completion_ping", kCloud, "连接失败（HTTP 404），请检查 API 基址、模型 ID 或稍后重试。"},
  };
  // TLS, since kCloud is an https address.
  FakeChatServer server(FakeChatServer::Transport::Tls);
  const auto setup = setup_for(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chat) + "/" + std::to_string(c.models));
    server.chat_status = c.chat;
    server.models_status = c.models;
    auto r = probe_llm_connection_blocking(kInput, kRequestCap, setup);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.probe_method, c.method);
    EXPECT_EQ(r.endpoint, c.endpoint);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.latency_ms.has_value());
  }
  // One server collects the requests of every case in order, so the first entry is the ping of the
  // 200/500 case.
  const auto sent = server.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].body,
            R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"qwen-plus","stream":false,"temperature":0})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-probe");
  EXPECT_EQ(sent[0].header("accept"), "application/json");
  // The first GET comes from the 404/200 case, the earliest one that reaches the models list. Its
  // path is the chat path with the ending `chat/completions` replaced by `models`.
  const auto models = std::ranges::find_if(sent, [](const auto& r) { return r.method == "GET"; });
  ASSERT_NE(models, sent.end());
  EXPECT_EQ(models->path, "/compatible-mode/v1/models");
  EXPECT_EQ(models->header("Authorization"), "Bearer sk-probe");
}

// A ping redirected to another host is answered by a host that never saw the key: it is not
// followed, and the probe does not call the key usable.
TEST(LlmProbe, ARedirectToAnotherHostIsNotFollowed) {
  FakeChatServer home;
  FakeChatServer elsewhere;
  home.redirect_to = elsewhere.base() + "/v1/chat/completions";
  auto client = probe_http::build_llm_probe_blocking_client(false).value();
  // Both ways use the same client that ignores the proxy, so neither the first try nor a retry
  // could reach the other host unnoticed.
  const ProbeSetup setup{.proxied = client, .direct = [client] { return client; }};
  const LlmProbeInput input{home.base() + "/v1/chat/completions", "m", "sk-probe"};
  auto r = probe_llm_connection_blocking(input, kRequestCap, setup);
  EXPECT_FALSE(r.ok) << r.message;
  EXPECT_EQ(r.status, 307);
  // The status alone wouldn't prove that the key stayed home; the second server's empty record
  // does.
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// The proxied client can't connect, so each verdict here comes from the direct client.
TEST(LlmProbe, DirectRetryAroundABrokenProxy) {
  FakeChatServer server(FakeChatServer::Transport::Tls);
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  // Both spellings of the variable are set and both NO_PROXY forms cleared, so the machine's own
  // settings can't exempt the host. This has to come before setup_for builds the proxied client.
  ScopedEnv env({{"HTTPS_PROXY", dead_proxy}, {"https_proxy", dead_proxy}, {"NO_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt}});
  const auto setup = setup_for(server);

  auto ok = probe_llm_connection_blocking(kInput, kRequestCap, setup);
  EXPECT_TRUE(ok.ok);
  // The note about going round the proxy is added to a success only; the 401 below keeps its plain
  // message.
  EXPECT_EQ(ok.message, "模型与 API Key 可用（与自动标点相同路径验证）。（已绕过系统代理重试）");
  EXPECT_EQ(ok.probe_method, "chat_completion_ping");

  server.chat_status = 401;
  auto refused = probe_llm_connection_blocking(kInput, kRequestCap, setup);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "认证失败（HTTP 401），请检查 API Key。");

  // Any status on the direct ping is the verdict: no models list on this path.
  server.chat_status = 404;
  // In VerdictsByStatus a 404 ping leads to the models list. Here it doesn't, although the server
  // would answer one.
  auto missing_route = probe_llm_connection_blocking(kInput, kRequestCap, setup);
  EXPECT_FALSE(missing_route.ok);
  EXPECT_EQ(missing_route.probe_method, "chat_completion_ping");
  EXPECT_EQ(missing_route.message, "连接失败（HTTP 404），请检查 API 基址、模型 ID 或稍后重试。");
  EXPECT_EQ(server.request_count(), 3u);  // every ping went direct
}

// Covers a refused connection, a timeout on both ways, and the wording of transport errors. No
// proxy is involved, as both clients are direct.
TEST(LlmProbe, TransportFailuresWithoutARetry) {
  const int port = testing::closed_loopback_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  int direct_built = 0;
  // The factory counts its calls through a reference to direct_built, which shows whether the
  // second try took place.
  ProbeSetup setup{.proxied = probe_http::build_llm_probe_blocking_client(false).value(),
                   .direct = [&] {
                     ++direct_built;
                     return probe_http::build_llm_probe_blocking_client(false);
                   }};
  auto r = probe_llm_connection_blocking({url, "m", "k"}, kRequestCap, setup);
  EXPECT_FALSE(r.ok);
  // No HTTP answer arrived, so there is no status to report.
  EXPECT_FALSE(r.status);
  EXPECT_TRUE(r.message.starts_with("无法连接到 " + url + "：")) << r.message;
  EXPECT_EQ(direct_built, 1);  // "无法连接" earns the direct try, which fails the same way

  // A ping that times out both ways falls back to the direct models list.
  FakeChatServer slow;
  // Only the chat reply is held back; the models list still answers. The cap of 300ms keeps the
  // two lost pings short.
  slow.hold_chat = true;
  auto fallback = probe_llm_connection_blocking({slow.base() + "/v1/chat/completions", "m", "k"}, 300ms, setup);
  slow.release();
  EXPECT_TRUE(fallback.ok);
  EXPECT_EQ(fallback.probe_method, "models_list");
  EXPECT_EQ(fallback.message, "API Key 可用（models 列表探测）。（已绕过系统代理重试）");

  // The mapping is called directly with made-up errors, as a redirect loop is awkward to stage. A
  // timeout gets fixed advice with the address, while another kind carries the error's own text,
  // here `loop`.
  const auto start = std::chrono::steady_clock::now();
  const HttpOutcome timeout = std::unexpected(utils::http::HttpError{utils::http::HttpErrorKind::Timeout, "t"});
  const HttpOutcome other = std::unexpected(utils::http::HttpError{utils::http::HttpErrorKind::Redirect, "loop"});
  EXPECT_EQ(map_http_result(timeout, start, false, "https://a.example/x").message,
            "连接超时（https://a.example/x），请检查网络、系统代理或 API 基址。");
  EXPECT_EQ(map_http_result(other, start, true, "https://a.example/x").message, "连接 https://a.example/x 失败：loop");
}

// The total budget is checked between the steps as well as before the first one.
TEST(LlmProbe, BudgetUsedUpBeforeTheModelsList) {
  FakeChatServer server(FakeChatServer::Transport::Tls);
  server.chat_status = 404;
  auto setup = setup_for(server);
  // The clock jumps past the budget while the ping is out (the third reading).
  const auto start = std::chrono::steady_clock::now();
  // Readings one and two see counts 0 and 1 and return start; the third sees 2 and returns start +
  // 21s, past the 20s budget. The counter sits behind a shared pointer so that copies of the clock
  // keep one count, and so that a lambda that isn't mutable can raise it.
  setup.now = [start, calls = std::make_shared<int>(0)] { return (*calls)++ >= 2 ? start + 21s : start; };
  auto first = probe_llm_connection_blocking(kInput, kRequestCap, setup);
  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(first.status);
  EXPECT_FALSE(first.latency_ms);
  // The answer names the step that was due, though it never went out: the server saw the ping
  // alone.
  EXPECT_EQ(first.probe_method, "models_list");
  EXPECT_EQ(first.endpoint, kCloudModels);
  EXPECT_EQ(first.message, std::string("探测超时（") + kCloudModels + "），总时限 20s。请检查网络、系统代理或 API 基址。");
  EXPECT_EQ(server.request_count(), 1u);

  setup.now = [] { return std::chrono::steady_clock::now(); };
  // With no budget at all the probe ends before the ping, so no method is named and the endpoint
  // is still the chat address.
  setup.budget = 0ms;
  auto none = probe_llm_connection_blocking(kInput, kRequestCap, setup);
  EXPECT_FALSE(none.probe_method);
  EXPECT_EQ(none.endpoint, kCloud);
  // Fields without a value are left out of the JSON, not written as null.
  EXPECT_EQ(none.to_json().dump(),
            Json({{"ok", false}, {"message", none.message}, {"endpoint", kCloud}}).dump());
}

// env is declared before h, so the variables are cleared before the harness is built and restored
// after it is gone.
class LlmProbeCommand : public ::testing::Test {
 protected:
  ScopedEnv env{testing::postprocess_env()};
  testing::PostprocessHarness h;
};

TEST_F(LlmProbeCommand, AnswersTheVerdictAndLogsWithoutSecrets) {
  FakeChatServer local;
  local.chat_status = 403;
  // The address carries a password and a key in its query, plus the harmless x=1, to see what the
  // log keeps.
  const std::string base = "http://user:pw@127.0.0.1:" + std::to_string(local.port()) + "/v1?api_key=sk-inurl0001&x=1";
  auto answer = h.call("llm_probe_connection",
                       Json{{"req", {{"runtime", {{"provider", "ollama"}, {"baseUrl", base}, {"model", "m"},
                                                  {"allowInsecureHttp", true}}}}}});
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  // The order of the keys is part of the check, and so is the mix of spellings: latency_ms beside
  // probeMethod.
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "status", "message", "latency_ms", "probeMethod", "endpoint"}));
  EXPECT_EQ(answer.value["status"], 403);
  EXPECT_EQ(answer.value["probeMethod"], "chat_completion_ping");
  EXPECT_EQ(local.requests()[0].header("Authorization"), "Bearer zevbup");

  const std::string log = h.log_text();
  EXPECT_NE(log.find("INFO llm_probe_start provider=ollama base_url="), std::string::npos) << log;
  EXPECT_NE(log.find("WARN llm_probe_done status=403 latency_ms="), std::string::npos) << log;
  EXPECT_NE(log.find("method=chat_completion_ping message=认证失败（HTTP 403），请检查 API Key。"), std::string::npos);
  EXPECT_NE(log.find("INFO llm_probe endpoint=http://127.0.0.1:"), std::string::npos) << log;
  // The password and the key must be gone, yet x=1 must remain: the masking may not simply drop
  // the whole query.
  EXPECT_EQ(log.find("pw@"), std::string::npos) << log;
  EXPECT_EQ(log.find("sk-inurl0001"), std::string::npos) << log;
  EXPECT_NE(log.find("x=1"), std::string::npos) << log;
}

// Settings that can't be resolved reject the command, unlike a failed probe, which resolves with
// its verdict.
TEST_F(LlmProbeCommand, UnresolvableSettingsAreARejection) {
  // Plain http to a host that isn't loopback, without allowInsecureHttp.
  auto answer = h.call("llm_probe_connection",
                       Json{{"req", {{"runtime", {{"provider", "p"}, {"baseUrl", "http://example.com"}, {"model", "m"}}}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。");
  auto missing = h.call("llm_probe_connection", Json{{"req", Json::object()}});
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.value, "invalid args `req` for command `llm_probe_connection`: missing field `runtime`");
}

}  // namespace
}  // namespace kerno::llm::probe
