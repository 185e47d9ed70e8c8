// Stage-B proofreading through the real command table: the prompt sections built from the
// lexicon in the database, the request the server gets, the grounded reply with its
// counters and warnings, and the failures.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/lexicon_ops/prompt.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/prompt_defaults_cmd.hpp"
#include "llm/stage_b_proofread_cmd.hpp"
#include "support/db_fixture.hpp"

namespace kerno::llm::stage_b_proofread_cmd {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::PostprocessHarness;

// Made a std::string so the expected prompt below can be joined with +.
const std::string kInstructions(prompt_defaults_cmd::kStageBInstructions);

TEST(StageBPrompt, SectionsAndTimes) {
  // The padded uid and text must come out trimmed, and the times with three decimals: 12 prints as
  // 12.000 and 3.14159 is rounded to 3.142.
  const std::vector<RefineSegmentItem> segments = {{" a ", 12, 15.25, " 你好 "}, {"b", 3.14159, 4, "世界"}};
  glossary::lexicon_pack::LexiconPack pack{.terms = {"Kerno", "通义千问"},
                                          .rules = {{.wrong = "千闻", .right = "千问", .confidence = "high"}}};
  namespace prompt = lexicon_ops::prompt;
  // With no override the built-in instructions open the prompt. The glossary terms, the rules and
  // the segments then follow, each under its own heading.
  EXPECT_EQ(prompt::build_stage_b_merged_proofread_prompt(segments, pack, std::nullopt),
            kInstructions +
                "\n词表 canonical：\n- Kerno\n- 通义千问\n纠错规则：\n- [high] 千闻→千问\n输入语段：\n"
                "- uid=a [12.000,15.250] 你好\n- uid=b [3.142,4.000] 世界");
  // An override replaces the built-in instructions entirely and is trimmed first. An empty pack
  // keeps both headings and puts （空） under each, so the shape of the prompt does not depend on the
  // lexicon.
  EXPECT_EQ(prompt::build_stage_b_merged_proofread_prompt(segments, {}, std::string(" 只改错字 ")),
            "只改错字\n词表 canonical：\n（空）\n纠错规则：\n（空）\n输入语段：\n"
            "- uid=a [12.000,15.250] 你好\n- uid=b [3.142,4.000] 世界");
  // An override of blanks alone counts as none, so the default system prompt is used.
  EXPECT_EQ(prompt::resolve_stage_b_system_prompt(std::string("  ")), prompt_defaults_cmd::kStageBSystem);
}

class StageBCommand : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The environment is set before the
  // database and the harness exist, and the harness, which is built from the database's state,
  // goes before the database does.
  testing::ScopedEnv env{testing::postprocess_env()};
  testing::DbFixture db;
  PostprocessHarness h{db.state()};
  FakeChatServer chat;

  void SetUp() override {
    db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('通义千问', 1)");
    // The row is marked as an accepted rule, so a single hit is enough for it to reach the prompt,
    // as "[high] 转血→转写".
    db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
           "updated_at_ms) VALUES ('转血', '转写', 1, 1, 1, 1)");
  }

  // Points the provider at the fake server. Without overrides the promptOverrides key is left out
  // altogether rather than sent as null.
  Json runtime(Json overrides = nullptr) const {
    Json rt = {{"provider", "ollama"}, {"baseUrl", chat.base() + "/v1"}, {"model", "qwen2.5:7b"}, {"allowInsecureHttp", true}};
    if (!overrides.is_null()) rt["promptOverrides"] = overrides;
    return rt;
  }
  // Builds a valid three-segment request. Keys in extra replace whole top-level values and are not
  // merged, so a test that passes "runtime" or "segments" must give the complete value. The task
  // name is padded on purpose: the command has to accept it after trimming.
  Json request(Json extra = Json::object()) const {
    Json req = {{"task", " stage_b_proofread "},
                {"segments", Json::array({{{"uid", "s1"}, {"startSec", 0}, {"endSec", 2.5}, {"text", "我们用通义千闻做转血"}},
                                          {{"uid", "s2"}, {"startSec", 2.5}, {"endSec", 4}, {"text", "你好世界"}},
                                          {{"uid", "s3"}, {"startSec", 4}, {"endSec", 5}, {"text", "不用改"}}})},
                {"runtime", runtime()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
    return req;
  }
  // Waits for the answer. Tests that need the command still running use h.start, which hands back
  // a future.
  testing::CommandAnswer run(Json req) { return h.call("postprocess_stage_b_proofread", Json{{"req", std::move(req)}}); }
};

TEST_F(StageBCommand, GroundedProposalsInSegmentOrder) {
  // Each op meets a different fate: s2 only gains punctuation, s1 is kept as a homophone guess,
  // the first s3 repeats its text, the second s3 is a rewrite without grounds, split is not an
  // allowed op, and the last entry has no text. s2 stands before s1 so that the reply has to
  // reorder them.
  const std::string answer =
      R"({"ops":[{"op":"update_text","uid":"s2","text":"你好，世界。"},)"
      R"({"op":"update_text","uid":"s1","text":"我们用通义千问做转写。","evidence":{"type":"glossary","ref":"通义千闻→通义千问"}},)"
      R"({"op":"update_text","uid":"s3","text":"不用改"},)"
      R"({"op":"update_text","uid":"s3","text":"完全不同的一大段新内容在这里","evidence":{"type":"rule","ref":"乱说"}},)"
      R"({"op":"split","uid":"s2","text":"x"},{"uid":"s1"}],"rationale":"依据词表"})";
  // The JSON is complete, yet the finish reason "length" alone must bring the truncation warning.
  chat.chat_body = FakeChatServer::reply_with(answer, "length");
  auto reply = run(request({{"runtime", runtime({{"stageBSystem", " 系统 "}, {"stageBInstructions", "指令"}})}}));
  ASSERT_TRUE(reply.resolved) << reply.value.dump();
  std::vector<std::string> keys;
  // Json keeps insertion order, so this fixes the order of the reply's keys as well as their
  // names.
  for (auto it = reply.value.begin(); it != reply.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ops", "items", "warnings", "droppedOps", "dropStats", "rationale", "packMeta",
                                            "provider", "latencyMs"}));
  // The ops carry the text without evidence; the evidence is found under items, in the same order.
  EXPECT_EQ(reply.value["ops"].dump(),
            R"([{"op":"update_text","uid":"s1","text":"我们用通义千问做转写。"},{"op":"update_text","uid":"s2","text":"你好，世界。"}])");
  // The claimed pair does not explain the second change; the rules rescue nothing, and the
  // two letters changed keep the length: a homophone guess with the model's reference.
  EXPECT_EQ(reply.value["items"].dump(),
            R"([{"uid":"s1","text":"我们用通义千问做转写。","evidence":{"type":"llm_homophone","ref":"通义千闻→通义千问"}},)"
            R"({"uid":"s2","text":"你好，世界。","evidence":{"type":"punctuation","ref":"补标点"}}])");
  // The warnings are not in the order of the model's ops: the rejected ops come first, then the
  // truncation, then the count of malformed entries. The unchanged s3 op gets no warning.
  EXPECT_EQ(reply.value["warnings"],
            Json({"丢弃无依据 op uid=s3 evidence=rule:乱说", "丢弃非 update_text op：split",
                  "模型输出可能被截断（finish_reason=length），部分语段建议可能丢失。", "跳过 1 条结构不完整的 LLM 建议"}));
  EXPECT_EQ(reply.value["dropStats"].dump(),
            R"({"parseMalformed":1,"unchanged":1,"invalid":1,"ungrounded":1,"evidenceMismatch":0,"llmHomophone":1})");
  // One malformed, one invalid and one ungrounded op make 3. The unchanged op has its own counter
  // and is not part of this sum.
  EXPECT_EQ(reply.value["droppedOps"], 3);
  EXPECT_EQ(reply.value["rationale"], "依据词表");
  EXPECT_EQ(reply.value["packMeta"].dump(), R"({"glossaryCount":1,"rulesCount":1})");
  EXPECT_EQ(reply.value["provider"], "ollama");

  ASSERT_EQ(chat.request_count(), 1u);
  // The body is compared as a string, so key order matters: SortedJson writes "content" before
  // "role". The system override goes out trimmed, and the whole-number start 0 is written as
  // 0.000.
  const SortedJson expected = {
      {"messages", SortedJson::array({{{"content", "系统"}, {"role", "system"}},
                                      {{"content",
                                        "指令\n词表 canonical：\n- 通义千问\n纠错规则：\n- [high] 转血→转写\n输入语段：\n"
                                        "- uid=s1 [0.000,2.500] 我们用通义千闻做转血\n- uid=s2 [2.500,4.000] 你好世界\n"
                                        "- uid=s3 [4.000,5.000] 不用改"},
                                       {"role", "user"}}})},
      {"model", "qwen2.5:7b"},
      {"temperature", 0.2}};
  EXPECT_EQ(chat.requests()[0].body, expected.dump());
  const std::string log = h.log_text();
  EXPECT_NE(log.find("INFO postprocess_stage_b_proofread provider=ollama segment_count=3 glossary=1 rules=1"),
            std::string::npos) << log;
  EXPECT_NE(log.find("WARN postprocess_stage_b_proofread dropped_ops=3 unchanged=1 ungrounded=1 mismatch=0 "
                     "parse_malformed=1 llm_homophone=1"),
            std::string::npos) << log;
  EXPECT_NE(log.find("INFO postprocess_stage_b_proofread_done provider=ollama ops=2 latency_ms="), std::string::npos);
}

TEST_F(StageBCommand, AllUnchangedStillWarnsInTheLog) {
  // These entries have no "op" key and still count as updates: both land in unchanged, not in
  // parseMalformed.
  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[{"uid":"s3","text":"不用改"},{"uid":"s2","text":"你好世界"}]})");
  auto reply = run(request());
  ASSERT_TRUE(reply.resolved) << reply.value.dump();
  EXPECT_EQ(reply.value["ops"], Json::array());
  EXPECT_EQ(reply.value["items"], Json::array());
  EXPECT_EQ(reply.value["droppedOps"], 0);
  EXPECT_EQ(reply.value["dropStats"]["unchanged"], 2);
  // With no rationale from the model the key is left out of the reply, not set to null.
  EXPECT_FALSE(reply.value.contains("rationale"));
  EXPECT_NE(h.log_text().find("WARN postprocess_stage_b_proofread dropped_ops=0 unchanged=2"), std::string::npos);
}

TEST_F(StageBCommand, Failures) {
  Json blank = request();
  // One blank text among three segments is enough to refuse the whole request.
  blank["segments"][0]["text"] = "   ";
  // These are refused before anything is sent, as the request count of 0 below confirms. The
  // upper-case task fails because the name is trimmed but not folded to lower case.
  const std::pair<Json, const char*> early[] = {
      {request({{"task", "STAGE_B_PROOFREAD"}}), "暂不支持该后处理任务。"},
      {request({{"segments", Json::array()}}), "缺少语段，无法执行智能改稿。"},
      {blank, "每条语段须包含 uid 与非空正文。"},
  };
  for (const auto& [req, message] : early) EXPECT_EQ(run(req).value, message) << req.dump();
  EXPECT_EQ(chat.request_count(), 0u);

  struct Case {
    int status;
    std::string body;
    const char* message;
  };
  // Four different failures after sending: an HTTP error, a body that is not JSON, a model answer
  // in prose without any ops, and a message without content. Each has its own text for the user.
  const Case cases[] = {
      {503, std::string(2000, 'x') + "api_key=sk-secretsecret", "智能改稿服务返回异常（HTTP 503），请检查 provider 配置或稍后重试。"},
      {200, "<html>", "智能改稿返回格式无法解析。"},
      {200, FakeChatServer::reply_with("我看不出需要改什么"), "智能改稿返回格式不完整，已跳过该批次中无法解析的部分。"},
      {200, R"({"choices":[{"message":{}}]})", "智能改稿返回缺少 message.content。"},
  };
  for (const auto& c : cases) {
    chat.chat_status = c.status;
    chat.chat_body = c.body;
    EXPECT_EQ(run(request()).value, c.message);
  }
  const std::string log = h.log_text();
  const auto status_line = log.find("ERROR postprocess stage_b status=503 body=");
  ASSERT_NE(status_line, std::string::npos);
  // The 503 body is over 2000 characters long, so a line shorter than 600 shows that it is logged
  // only in part.
  EXPECT_LT(log.find('\n', status_line) - status_line, 600u);
  EXPECT_NE(log.find("ERROR postprocess stage_b invalid json"), std::string::npos);
}

TEST_F(StageBCommand, SecondCallUnderTheSameIdCancelsTheFirst) {
  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[]})");
  // The server keeps requests open until release(), so the first call is certain to be still
  // waiting when the second one starts.
  chat.hold_chat = true;
  auto first = h.start("postprocess_stage_b_proofread", Json{{"req", request({{"requestId", "b1"}})}});
  // Without this wait the second call could overtake the first, and the wrong one would be
  // cancelled.
  ASSERT_TRUE(chat.wait_for_requests(1));
  // The padded id has to match "b1" after trimming.
  auto second = h.start("postprocess_stage_b_proofread", Json{{"req", request({{"requestId", " b1 "}})}});
  // The server has not answered yet, so the first call ends through the cancellation and not
  // through a reply.
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get().value, "智能改稿请求已取消。");
  EXPECT_NE(h.log_text().find("INFO postprocess_stage_b_proofread_cancelled request_id=b1"), std::string::npos);
  chat.release();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(second.get().resolved);
}

// No pooled database connection waits with the request: all eight can be taken while the
// server thinks (a held one would make the last checkout time out).
TEST_F(StageBCommand, DatabaseConnectionIsFreeDuringTheRequest) {
  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[]})");
  chat.hold_chat = true;
  auto running = h.start("postprocess_stage_b_proofread", Json{{"req", request()}});
  ASSERT_TRUE(chat.wait_for_requests(1));
  std::vector<storage::PooledConnection> held;
  for (int i = 0; i < 8; ++i) held.push_back(db.conn());
  // Given back before the server answers, so the test withholds no connection from the command
  // while it finishes.
  held.clear();
  chat.release();
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(running.get().resolved);
}

}  // namespace
}  // namespace kerno::llm::stage_b_proofread_cmd
