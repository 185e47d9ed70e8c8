// Sending chat requests: the body and headers the server gets, the loopback and cloud
// paths with the single direct retry, the failure wording, and reading the reply.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/http.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/reply.hpp"

namespace kerno::llm::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::ScopedEnv;

// The requests sent to this address use clients built from a fake server's route, so they end at
// the local TLS fake while the code still treats the endpoint as a cloud one.
constexpr const char* kCloudEndpoint = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions";

// The keys are written out of alphabetical order, so the body expected in the loopback test, with
// messages before model before temperature, also shows the sorting.
SortedJson sample_body() {
  return {{"temperature", 0.2},
          {"model", "m"},
          {"messages", SortedJson::array({{{"role", "user"}, {"content", "你好"}}})}};
}

TEST(PostprocessTransport, LoopbackRequestIsCompactSortedAndBearerAuthorised) {
  FakeChatServer chat;
  auto clients = build_postprocess_clients(std::nullopt).value();
  auto sent = send_postprocess_chat_request(clients, chat.base() + "/v1/chat/completions", "zevbup", 5s, sample_body());
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 200);
  // Must stop the test on failure, because the next line reads the first recorded request.
  ASSERT_EQ(chat.request_count(), 1u);
  const auto req = chat.requests()[0];
  EXPECT_EQ(req.path, "/v1/chat/completions");
  // Compares the exact bytes: no spaces between tokens, keys sorted at both levels, and the
  // Chinese text sent as it is, not as escapes.
  EXPECT_EQ(req.body, R"({"messages":[{"content":"你好","role":"user"}],"model":"m","temperature":0.2})");
  EXPECT_EQ(req.header("Authorization"), "Bearer zevbup");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "kerno-desktop/1.0.0");
}

TEST(PostprocessTransport, LoopbackConnectFailureIsNotRetried) {
  // The cloud clients are routed to a counting fake: any retry would show there.
  FakeChatServer witness(FakeChatServer::Transport::Tls);
  auto clients = build_postprocess_clients(witness.route()).value();
  // Replaces the loopback client with one that was not given the witness's route, so the first
  // attempt really goes to the closed port. The cloud clients keep the route.
  clients.loopback = build_loopback_async_client().value();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/v1/chat/completions";
  auto sent = send_postprocess_chat_request(clients, endpoint, "k", 5s, sample_body());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, utils::http::HttpErrorKind::Connect);
  EXPECT_EQ(witness.request_count(), 0u);
  const std::string message = format_postprocess_connect_error("自动标点", sent.error(), endpoint);
  // Only the beginning is fixed, because the detail after it comes from the transport error. The
  // size check below then makes sure that some detail follows.
  EXPECT_TRUE(message.starts_with(
      "自动标点失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情："))
      << message;
  EXPECT_GT(message.size(), std::string("自动标点失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：").size());
}

// An HTTP error status still counts as a successful send: the caller gets the 502 to interpret.
// Only failures to get any answer lead to the direct retry, hence the single request.
TEST(PostprocessTransport, CloudStatusIsAnAnswerNotRetried) {
  FakeChatServer cloud(FakeChatServer::Transport::Tls);
  cloud.chat_status = 502;
  cloud.chat_body = "bad gateway";
  auto clients = build_postprocess_clients(cloud.route()).value();
  auto sent = send_postprocess_chat_request(clients, kCloudEndpoint, "sk-cloud", 5s, sample_body());
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 502);
  EXPECT_EQ(cloud.request_count(), 1u);
  // The Host header must still name the cloud service, even though the connection was routed to
  // the fake.
  EXPECT_EQ(cloud.requests()[0].header("Host"), "dashscope.aliyuncs.com");
}

TEST(PostprocessTransport, CloudRetriesOnceDirectlyWhenTheProxyRefuses) {
  FakeChatServer cloud(FakeChatServer::Transport::Tls);
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  // Both spellings of the proxy variable are set, since HTTP libraries differ in which one they
  // read. The NO_PROXY pair gets no value, as an inherited one could exempt the host and the dead
  // proxy would not be tried. The variables are in place before the clients are built and stay
  // until the test ends.
  ScopedEnv env({{"HTTPS_PROXY", dead_proxy}, {"https_proxy", dead_proxy}, {"NO_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt}});
  auto clients = build_postprocess_clients(cloud.route()).value();
  auto sent = send_postprocess_chat_request(clients, kCloudEndpoint, "sk-cloud", 5s, sample_body());
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 200);
  // The first attempt dies at the proxy and does not reach the fake, so the one request seen here
  // is the direct retry.
  EXPECT_EQ(cloud.request_count(), 1u);
}

TEST(PostprocessTransport, CloudTimeoutWording) {
  FakeChatServer cloud(FakeChatServer::Transport::Tls);
  // The fake holds back its answer, so each attempt runs into the 300 ms limit after its request
  // has arrived. That is why both attempts are counted below.
  cloud.hold_chat = true;
  auto clients = build_postprocess_clients(cloud.route()).value();
  auto sent = send_postprocess_chat_request(clients, kCloudEndpoint, "k", 300ms, sample_body());
  // Let go before the assertions, because a failing ASSERT leaves the test at once and would skip
  // this call.
  cloud.release();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, utils::http::HttpErrorKind::Timeout);
  // A time-out is retried once directly; the user sees the second outcome.
  EXPECT_EQ(cloud.request_count(), 2u);
  EXPECT_EQ(format_postprocess_connect_error("自动标点", sent.error(), kCloudEndpoint),
            "自动标点超时，请检查网络、系统代理或稍后重试。");
}

// No servers are needed, as the errors are built by hand. One function picks its wording from the
// endpoint, the other from a flag that says whether the endpoint is local.
TEST(PostprocessTransport, FailureWordingTable) {
  const utils::http::HttpError timeout{utils::http::HttpErrorKind::Timeout, "Operation timed out"};
  const utils::http::HttpError refused{utils::http::HttpErrorKind::Connect, "Connection refused"};
  EXPECT_EQ(format_postprocess_connect_error("导出润色", timeout, "http://localhost:11434/v1/chat/completions"),
            "导出润色超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。");
  // The cloud wording leaves out the "Connection refused" detail, whereas the transport wording
  // with the flag off appends it.
  EXPECT_EQ(format_postprocess_connect_error("自动标点", refused, kCloudEndpoint),
            "自动标点请求失败，请检查网络、系统代理、模型配置或 API Key。");
  EXPECT_EQ(format_postprocess_transport_error(timeout, false, "导出润色"), "导出润色超时，请检查网络或稍后重试。");
  EXPECT_EQ(format_postprocess_transport_error(refused, false, "导出润色"),
            "导出润色失败，请检查网络、模型配置或 API Key。详情：Connection refused");
  // With the flag on, the result must equal the other function's text for a loopback endpoint,
  // here in its IPv6 form. The expected value is computed, so the two cannot drift apart.
  EXPECT_EQ(format_postprocess_transport_error(timeout, true, "导出润色"),
            format_postprocess_connect_error("导出润色", timeout, "http://[::1]:1/v1/chat/completions"));
}

// The key and the user's text stay with the endpoint's origin: a redirect to another host or
// port is not followed, its 307 is the answer.
TEST(PostprocessTransport, NothingFollowsARedirectOffTheOrigin) {
  // Both servers are alive at the same time, so their ports differ and the target is another
  // origin under either host name.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    FakeChatServer target;
    FakeChatServer origin;
    origin.redirect_to = "http://" + std::string(host) + ":" + std::to_string(target.port()) + "/v1/chat/completions";
    auto clients = build_postprocess_clients(std::nullopt).value();
    auto sent = send_postprocess_chat_request(clients, origin.base() + "/v1/chat/completions", "secret-key", 5s,
                                              sample_body());
    ASSERT_TRUE(sent) << sent.error().message;
    // A 307 asks the client to repeat the same method and body, so following it would hand the
    // whole request to the target. Getting the status back, with no request at the target, shows
    // that this did not happen.
    EXPECT_EQ(sent->status, 307);
    ASSERT_EQ(origin.request_count(), 1u);
    EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(origin.requests()[0].body, sample_body().dump());
    EXPECT_EQ(target.request_count(), 0u);
  }
}

}  // namespace
}  // namespace kerno::llm::http

namespace kerno::llm::reply {
namespace {

// Success and error share one expected column. The label passed to the extractor becomes the start
// of each error text.
TEST(PostprocessReply, AnswerExtractionTable) {
  struct Case {
    const char* reply;
    std::string expected;  // the answer, or the error text
  };
  // Missing content and unusable content have different errors: an absent key is reported as
  // missing, while null, blank, boolean and number values count as empty. For an array of objects
  // the text parts are joined and then trimmed, so " 甲" and "乙 " give 甲乙 and the image is skipped.
  // A single element that is not an object makes the whole array come back as JSON text. An object
  // is dumped with sorted keys at each level. Only the first choice is read.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"  你好。 "}}]})", "你好。"},
      {R"({"choices":[]})", "自动标点返回缺少 choices。"},
      {R"({"choices":{}})", "自动标点返回缺少 choices。"},
      {R"({})", "自动标点返回缺少 choices。"},
      {R"({"choices":[{}]})", "自动标点返回缺少 message.content。"},
      {R"({"choices":[{"message":{}}]})", "自动标点返回缺少 message.content。"},
      {R"({"choices":[{"message":{"content":null}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":"   "}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":true}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":3}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":" 甲"},{"type":"image"},{"text":"乙 "}]}}]})",
       "甲乙"},
      {R"({"choices":[{"message":{"content":[]}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":[{"type":"image"}]}}]})", "自动标点返回内容为空。"},
      {R"({"choices":[{"message":{"content":[1,2]}}]})", "[1,2]"},
      {R"({"choices":[{"message":{"content":[{"text":"a"},"b"]}}]})", R"([{"text":"a"},"b"])"},
      {R"({"choices":[{"message":{"content":{"z":1,"a":{"y":2,"b":3}}}}]})", R"({"a":{"b":3,"y":2},"z":1})"},
      {R"({"choices":[{"message":{"content":"第一"}},{"message":{"content":"第二"}}]})", "第一"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto got = extract_chat_completion_text_labeled(Json::parse(c.reply), "自动标点");
    EXPECT_EQ(got ? *got : got.error(), c.expected);
  }
}

// A null reason and an empty choices list both give no value, so callers need not tell them apart
// from an error.
TEST(PostprocessReply, FinishReason) {
  EXPECT_EQ(chat_completion_finish_reason(Json::parse(R"({"choices":[{"finish_reason":"length"}]})")), "length");
  EXPECT_EQ(chat_completion_finish_reason(Json::parse(R"({"choices":[{"finish_reason":null}]})")), std::nullopt);
  EXPECT_EQ(chat_completion_finish_reason(Json::parse(R"({"choices":[]})")), std::nullopt);
}

}  // namespace
}  // namespace kerno::llm::reply
