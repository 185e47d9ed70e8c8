// Auto punctuation: the prompt, the request the server gets, the answer and every failure,
// and cancellation through the real command table.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/auto_punctuate_cmd.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/prompt_defaults_cmd.hpp"

namespace kerno::llm::auto_punctuate_cmd {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::PostprocessHarness;
using testing::postprocess_env;
using testing::ScopedEnv;

// Follows one segment from the request to the chat server and back: the prompt is built from text,
// context and overrides, sent as a system and a user message, and the reply is trimmed and
// returned. The prompt is tested on its own first. The command tests then share one fixture whose
// fake server records requests and can give a chosen status and body, or hold its answer. Checks
// on the log run alongside, because it must name each failure without revealing keys. The last two
// tests cover cancellation, which finds a running request by its id.
const std::string kInstructions(prompt_defaults_cmd::kAutoPunctuateInstructions);

TEST(AutoPunctuatePrompt, ContextLines) {
  struct Case {
    const char* name;
    std::vector<NeighborContextItem> context;
    std::vector<std::string> snippets;
    std::optional<std::string> instructions;
    std::string expected;
  };
  // The role picks the label: prev and next have their own, an empty one gets the general label,
  // and others, such as Prev with a capital, appear as given. Blank items are dropped. Snippets
  // count only when the context list is empty, so a list with one blank item still hides them.
  // They are numbered by position before blanks are dropped, so the second keeps number 2.
  const Case cases[] = {
      {"prev item", {{"prev", "  你好  "}}, {}, std::nullopt,
       kInstructions + "\n上下文（仅辅助判断停顿，不可合并进结果）：\n上一语段：你好\n当前语段：\n今天天气"},
      {"roles", {{" next ", "乙"}, {"", "丙"}, {"Prev", "丁"}, {"x", "  "}}, {"unused"}, std::nullopt,
       kInstructions + "\n上下文（仅辅助判断停顿，不可合并进结果）：\n下一语段：乙\n上下文：丙\nPrev：丁\n当前语段：\n今天天气"},
      {"snippets keep their numbers", {}, {"", " 词 "}, std::nullopt,
       kInstructions + "\n上下文（仅辅助判断停顿，不可合并进结果）：\n片段2：词\n当前语段：\n今天天气"},
      {"blank context hides snippets", {{"prev", " "}}, {"词"}, std::nullopt, kInstructions + "\n当前语段：\n今天天气"},
      {"override trimmed", {}, {}, std::string("  只加标点  "), "只加标点\n当前语段：\n今天天气"},
      {"blank override", {}, {}, std::string("   "), kInstructions + "\n当前语段：\n今天天气"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_auto_punctuate_prompt("今天天气", c.context, c.snippets, c.instructions), c.expected);
  }
  EXPECT_EQ(resolve_auto_punctuate_system_prompt(std::nullopt), prompt_defaults_cmd::kAutoPunctuateSystem);
  // An override is trimmed; the default applies when there is none.
  EXPECT_EQ(resolve_auto_punctuate_system_prompt(" 系统 "), "系统");
}

class AutoPunctuateCommand : public ::testing::Test {
 protected:
  // Declared before the harness so that the variables are set when it is built and restored only
  // after it is destroyed.
  ScopedEnv env{postprocess_env()};
  PostprocessHarness h;
  FakeChatServer chat;

  Json runtime() const {
    // The fake server speaks plain HTTP, which the flag at the end of this object permits.
    return {{"provider", "ollama"}, {"baseUrl", chat.base() + "/v1"}, {"model", "qwen2.5:7b"},
            {"allowInsecureHttp", true}};
  }
  Json request(Json extra = Json::object()) const {
    Json req = {{"task", "auto_punctuate"}, {"segment_uid", "seg-1"}, {"text", "  今天天气很好  "}, {"runtime", runtime()}};
    // Replaces whole top-level keys without merging, so a runtime given here must be complete, and
    // null removes the default one. The default text has spaces around it to make trimming
    // visible.
    for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
    return req;
  }
  testing::CommandAnswer run(Json req) { return h.call("postprocess_auto_punctuate", Json{{"req", std::move(req)}}); }
};

TEST_F(AutoPunctuateCommand, SendsTheSegmentAndAnswersTheText) {
  chat.chat_body = FakeChatServer::reply_with(" 今天天气很好。 ");
  Json overrides = {{"autoPunctuateSystem", " 自定义系统 "}};
  Json rt = runtime();
  rt["promptOverrides"] = overrides;
  // The override sits inside the runtime object, so the test extends a full copy of it.
  auto answer = run(request({{"runtime", rt}, {"neighbor_context", Json::array({{{"role", "prev"}, {"text", "上一句"}}})}}));
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 3u);
  auto it = answer.value.begin();
  EXPECT_EQ(it.key(), "text");
  EXPECT_EQ(answer.value["text"], "今天天气很好。");
  EXPECT_EQ(answer.value["provider"], "ollama");
  // The duration differs from run to run, so only its type is checked.
  EXPECT_TRUE(answer.value["latency_ms"].is_number_unsigned());

  ASSERT_EQ(chat.request_count(), 1u);
  const auto sent = chat.requests()[0];
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer zevbup");
  const std::string user = kInstructions + "\n上下文（仅辅助判断停顿，不可合并进结果）：\n上一语段：上一句\n当前语段：\n今天天气很好";
  // The body is compared as text, so the order of keys matters: they are sorted, with content
  // before role and messages before model.
  const SortedJson expected = {{"messages", SortedJson::array({{{"content", "自定义系统"}, {"role", "system"}},
                                                               {{"content", user}, {"role", "user"}}})},
                               {"model", "qwen2.5:7b"},
                               {"temperature", 0.2}};
  EXPECT_EQ(sent.body, expected.dump());

  const std::string log = h.log_text();
  EXPECT_NE(log.find("INFO postprocess_auto_punctuate provider=ollama segment_uid=seg-1"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO postprocess_auto_punctuate_done provider=ollama latency_ms="), std::string::npos) << log;
  // The key went out in the header above and must not appear in the log.
  EXPECT_EQ(log.find("zevbup"), std::string::npos);
}

TEST_F(AutoPunctuateCommand, RefusalsBeforeAnythingIsSent) {
  // The order of the checks shows in the third case: text and runtime are both unusable, and the
  // answer names the text.
  const std::pair<Json, const char*> cases[] = {
      {request({{"task", "punctuate"}}), "暂不支持该后处理任务。"},
      {request({{"segment_uid", "  "}}), "缺少语段 uid，无法执行自动标点。"},
      {request({{"text", " \n "}, {"runtime", nullptr}}), "当前语段正文为空，无法执行自动标点。"},
      {request({{"runtime", nullptr}}), "未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 KERNO_POSTPROCESS_BASE_URL。"},
  };
  for (const auto& [req, message] : cases) {
    auto answer = run(req);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, message) << req.dump();
  }
  // The task name is trimmed before it is compared. This is also the one run that reaches the
  // server, so a count of 1 proves that the refusals sent nothing.
  EXPECT_TRUE(run(request({{"task", "auto_punctuate "}})).resolved);
  EXPECT_EQ(chat.request_count(), 1u);
}

TEST_F(AutoPunctuateCommand, ReplyFailures) {
  // The first body carries a key next to the error. The log keeps the status and a body, but the
  // key must be gone from it, as checked after the loop. A null log means that no line is demanded
  // for the case.
  struct Case {
    int status;
    std::string body;
    const char* message;
    const char* log;
  };
  const Case cases[] = {
      {429, R"({"error":"rate limited","api_key":"sk-leakedleaked"})",
       "自动标点服务返回异常（HTTP 429），请检查 provider 配置或稍后重试。", "ERROR postprocess status=429 body="},
      {200, "not json", "自动标点返回格式无法解析。", "ERROR postprocess invalid json"},
      {200, R"({"choices":[]})", "自动标点返回缺少 choices。", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    chat.chat_status = c.status;
    chat.chat_body = c.body;
    auto answer = run(request());
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, c.message);
    if (c.log) {
      EXPECT_NE(h.log_text().find(c.log), std::string::npos) << h.log_text();
    }
  }
  EXPECT_EQ(h.log_text().find("sk-leakedleaked"), std::string::npos);
}

TEST_F(AutoPunctuateCommand, LoopbackServerDown) {
  Json rt = runtime();
  // Nothing listens on this port, so the connection fails at once without waiting for a timeout.
  rt["baseUrl"] = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  auto answer = run(request({{"runtime", rt}}));
  EXPECT_FALSE(answer.resolved);
  // Only the start is compared, because the detail that follows comes from the failed connection.
  EXPECT_TRUE(answer.value.get<std::string>().starts_with(
      "自动标点失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情："));
  EXPECT_NE(h.log_text().find("ERROR postprocess connect "), std::string::npos);
}

TEST_F(AutoPunctuateCommand, CancelWhileTheServerThinks) {
  // The server keeps its answer back, so the run can only end through the cancel.
  chat.hold_chat = true;
  // The id has spaces on both sides here and only one behind it in the cancel; they match because
  // both are trimmed.
  auto running = h.start("postprocess_auto_punctuate", Json{{"req", request({{"request_id", " run-1 "}})}});
  // Waits until the request has arrived, or the cancel could come before there is anything to
  // stop.
  ASSERT_TRUE(chat.wait_for_requests(1));
  auto cancel = [&](const char* id) {
    return h.call("postprocess_cancel_auto_punctuate", Json{{"req", {{"request_id", id}}}});
  };
  auto first = cancel("run-1 ");
  EXPECT_TRUE(first.resolved);
  EXPECT_EQ(first.value, true);
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  auto answer = running.get();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "自动标点请求已取消。");
  // The finished run has left the registry, so a second cancel finds nothing and answers false.
  EXPECT_EQ(cancel("run-1").value, false);
  EXPECT_NE(h.log_text().find("INFO postprocess_auto_punctuate_cancelled request_id=run-1"), std::string::npos);
  EXPECT_FALSE(h.cancel_state().is_registered("run-1"));
}

// A second run under the same id aborts the first; the first leaving does not take the
// second's registration with it.
TEST_F(AutoPunctuateCommand, SecondRunUnderTheSameIdStaysCancellable) {
  chat.hold_chat = true;
  auto first = h.start("postprocess_auto_punctuate", Json{{"req", request({{"request_id", "same"}})}});
  ASSERT_TRUE(chat.wait_for_requests(1));
  auto second = h.start("postprocess_auto_punctuate", Json{{"req", request({{"request_id", "same"}})}});
  // Both requests have reached the server by now, so the first was ended by the second run and not
  // before it was sent.
  ASSERT_TRUE(chat.wait_for_requests(2));
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get().value, "自动标点请求已取消。");
  // The first run has already finished here. Had it removed the entry by id alone, the second run
  // would be out of reach.
  EXPECT_TRUE(h.cancel_state().is_registered("same"));
  // Either cancel command reaches it.
  EXPECT_EQ(h.call("postprocess_cancel_export_polish", Json{{"req", {{"request_id", "same"}}}}).value, true);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get().value, "自动标点请求已取消。");
}

}  // namespace
}  // namespace kerno::llm::auto_punctuate_cmd
