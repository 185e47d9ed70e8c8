// Segment refinement: digging JSON out of model answers, reading and checking the proposed
// operations, and the command against the fake chat server.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/postprocess_harness.hpp"
#include "llm/refine_cmd.hpp"
#include "llm/segment_ops.hpp"

namespace kerno::llm::segment_ops {
namespace {

// Order of search: reasoning blocks are removed, then a fenced block is tried, then the whole
// text.
TEST(LlmJsonExtraction, ObjectFromAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> object;  // none: the not-found error
  };
  // Several cases hide a decoy. In the first, the think block holds {"ops":[1]}, which would win
  // if it weren't removed. Braces within strings, also after an escaped quote, don't count towards
  // the balance. An object that never closes counts as not found.
  const Case cases[] = {
      {"think block then json fence", "<think>先想想 {\"ops\":[1]}</think>\n```json\n{\"ops\":[]}\n```", R"({"ops":[]})"},
      {"bare object in prose", "好的，结果如下：{\"a\":1} 以上。", R"({"a":1})"},
      {"closing brace inside a string", R"(x {"t":"a}b","n":{"m":"\"}"}} y)", R"({"t":"a}b","n":{"m":"\"}"}})"},
      {"unlabelled fence", "```\n{\"b\":2}\n```", R"({"b":2})"},
      {"fence without an object falls back to the whole text", "{\"c\":3}\n```json\nnone\n```", R"({"c":3})"},
      {"unclosed think at the start is dropped", "<think>{\"hidden\":1} still thinking", R"({"hidden":1})"},
      {"redacted reasoning block", "<redacted_reasoning>{\"x\":0}</redacted_reasoning>{\"y\":1}", R"({"y":1})"},
      {"unclosed object", "{\"a\":[1,2", std::nullopt},
      {"nothing", "没有 JSON", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extract_json_object_from_llm_content(c.answer);
    if (c.object) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.object);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with("LLM 返回中未找到 JSON 对象。内容预览：")) << got.error();
    }
  }
  // The preview in the error stops after 120 of the 200 characters, so a long answer doesn't fill
  // the message.
  const std::string long_text(200, 'x');
  EXPECT_EQ(extract_json_object_from_llm_content(long_text).error(), "LLM 返回中未找到 JSON 对象。内容预览：" + long_text.substr(0, 120));
}

TEST(LlmJsonExtraction, ReasoningWrappersAndArrays) {
  // The pieces between the blocks are trimmed and joined with nothing between them.
  EXPECT_EQ(strip_llm_reasoning_wrappers("  前言  <think>x</think>  正文 <think>y</think> 尾 "), "前言正文尾");
  // A tag that opens in the middle and never closes stays, since cutting from there could lose the
  // answer.
  EXPECT_EQ(strip_llm_reasoning_wrappers("答 <think>没有结尾"), "答 <think>没有结尾");
  // The bracket inside the string doesn't close the array.
  EXPECT_EQ(extract_balanced_json_array(R"(a ["]",[1,{"k":"["}]] b)"), R"(["]",[1,{"k":"["}]])");
  EXPECT_EQ(extract_balanced_json_array("[1,2"), std::nullopt);
  EXPECT_EQ(extract_balanced_json_object(R"({"a":"})"), std::nullopt);
  // Only braces are counted, so the result may be invalid JSON; finding that out is left to the
  // parser.
  EXPECT_EQ(extract_balanced_json_object("[{]}"), "{]}");
}

// One bad element costs only itself. Of five elements two remain: the second has no op, the third
// has a number among its uids, and the fourth gives at_sec as a string. The fifth is kept without
// its extra field x.
TEST(RefineOps, LenientParseDropsUnreadableElements) {
  auto parsed = parse_refine_ops_json_lenient(
      R"({"ops":[{"op":"update_text","uid":"a","text":"甲"},{"uid":"b","text":"乙"},{"op":"merge","uids":["a",1]},)"
      R"({"op":"split","uid":"a","at_sec":"1","left_text":"l","right_text":"r"},{"op":"merge","uids":["a","b"],"x":1}]})");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->ops.size(), 2u);
  EXPECT_EQ(Json(parsed->ops[0]).dump(), R"({"op":"update_text","uid":"a","text":"甲"})");
  EXPECT_EQ(Json(parsed->ops[1]).dump(), R"({"op":"merge","uids":["a","b"]})");
  EXPECT_EQ(parsed->rationale, std::nullopt);

  // `ops` that isn't a list counts as empty, and the rationale is still read.
  auto empty = parse_refine_ops_json_lenient(R"({"ops":"none","rationale":"无"})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ops.empty());
  EXPECT_EQ(empty->rationale, "无");
  // Text that isn't JSON at all fails as a whole; the leniency covers elements only.
  auto broken = parse_refine_ops_json_lenient(R"({"ops":[1,]})");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("段界整理 JSON 无法解析：")) << broken.error();
}

// Builds a merge without going through JSON, so the checker can be given operations the parser
// would drop.
SegmentRefineOp merge(std::vector<std::string> uids) {
  SegmentRefineOp op;
  op.kind = SegmentRefineOp::Kind::Merge;
  op.uids = std::move(uids);
  return op;
}

// The default halves aren't blank, so a case that varies only the time can't fail on its text.
SegmentRefineOp split(std::string uid, double at, std::string left = "左", std::string right = "右") {
  SegmentRefineOp op;
  op.kind = SegmentRefineOp::Kind::Split;
  op.uid = std::move(uid);
  op.at_sec = at;
  op.left_text = std::move(left);
  op.right_text = std::move(right);
  return op;
}

TEST(RefineOps, Validation) {
  // Given out of time order: c starts first, then a and b with equal starts in input order.
  const std::vector<RefineSegmentItem> window = {
      {"a", 1.0, 2.0, "甲"}, {"b", 1.0, 2.5, "乙"}, {"c", 0.0, 1.0, "丙"}, {"d", 3.0, 4.0, "丁"}};
  struct Case {
    const char* name;
    std::vector<RefineSegmentItem> segments;
    std::vector<SegmentRefineOp> ops;
    std::optional<std::string> error;
  };
  // Sorted by start, the window is c, a, b, d. So a with c are neighbours, and b with a too,
  // whatever order the merge lists them in; c with b skips a and is refused. A split also needs
  // some distance from both ends: 1.02 and 1.98 lie inside the printed range (1.000,2.000) but
  // only 0.02 from an edge, and both fail. Uids are trimmed before comparing, which makes `r` and
  // ` r` the same.
  const Case cases[] = {
      {"no ops", window, {}, std::nullopt},
      {"merge listed backwards", window, {merge({"a", "c"})}, std::nullopt},
      {"merge across equal starts", window, {merge({" b ", "a"})}, std::nullopt},
      {"merge with a gap", window, {merge({"c", "b"})}, "merge 的 uid 必须在输入中时间相邻。"},
      {"merge twice the same", window, {merge({"a", "a"})}, "merge 含重复 uid。"},
      {"merge of one", window, {merge({"a"})}, "merge 至少需要 2 个 uid。"},
      {"merge unknown", window, {merge({"a", "x", "y"})}, "merge 引用了未知 uid：x"},
      {"split inside", window, {split("a", 1.5)}, std::nullopt},
      {"split near start", window, {split("a", 1.02)}, "split(a) 的 at_sec=1.020 不在有效范围内 (1.000,2.000)。"},
      {"split near end", window, {split("a", 1.98)}, "split(a) 的 at_sec=1.980 不在有效范围内 (1.000,2.000)。"},
      {"split blank half", window, {split("a", 1.5, " ", "右")}, "split(a) 两侧正文不能为空。"},
      {"split unknown", window, {split("z", 1.5)}, "split 引用了未知 uid：z"},
      {"update blank", window, {SegmentRefineOp::update_text("a", "  ")}, "update_text(a) 正文为空。"},
      {"update unknown", window, {SegmentRefineOp::update_text("q", "字")}, "update_text 引用了未知 uid：q"},
      {"first failure wins", window, {SegmentRefineOp::update_text("a", "字"), merge({"a", "d"}), split("q", 1)},
       "merge 的 uid 必须在输入中时间相邻。"},
      {"no segments", {}, {}, "缺少语段输入。"},
      {"blank uid", {{" ", 0, 1, "x"}}, {}, "语段 uid 为空。"},
      {"empty range", {{"e", 2, 2, "x"}}, {}, "语段 e 时间范围无效。"},
      {"repeated uid", {{"r", 0, 1, "x"}, {" r", 1, 2, "y"}}, {}, "重复 uid：r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = validate_refine_ops(c.segments, c.ops);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      EXPECT_TRUE(got) << got.error();
    }
  }
}

}  // namespace
}  // namespace kerno::llm::segment_ops

namespace kerno::llm::refine_cmd {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::PostprocessHarness;

// Each test gets its own harness and chat server, with the environment cleared before either is
// built.
class RefineCommand : public ::testing::Test {
 protected:
  testing::ScopedEnv env{testing::postprocess_env()};
  PostprocessHarness h;
  FakeChatServer chat;

  // Two segments that touch at 15.25, with spaces round the first one's fields to be trimmed. An
  // entry in `extra` replaces the whole top-level field of that name, not parts of it.
  Json request(Json extra = Json::object()) const {
    Json req = {{"task", " refine_segments "},
                {"segments", Json::array({{{"uid", " s1 "}, {"startSec", 12}, {"endSec", 15.25}, {"text", " 今天 "}},
                                          {{"uid", "s2"}, {"startSec", 15.25}, {"endSec", 18.0}, {"text", "天气"}}})},
                {"runtime", {{"provider", "ollama"}, {"baseUrl", chat.base()}, {"model", "qwen"}, {"allowInsecureHttp", true}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
    return req;
  }
  testing::CommandAnswer run(Json req) { return h.call("postprocess_refine_segments", Json{{"req", std::move(req)}}); }
};

TEST_F(RefineCommand, PromptAndValidatedOps) {
  // One answer exercises the whole path: the think block and the fence are stripped, the second
  // element is dropped for want of an op, and the merge listed backwards passes the checker.
  chat.chat_body = FakeChatServer::reply_with(
      "<think>合并</think>```json\n{\"ops\":[{\"op\":\"merge\",\"uids\":[\"s2\",\"s1\"]},{\"uid\":\"s1\"}],\"rationale\":\"相邻\"}\n```");
  auto answer = run(request());
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  // The uids come back in the model's order, not sorted by time.
  EXPECT_EQ(answer.value["ops"].dump(), R"([{"op":"merge","uids":["s2","s1"]}])");
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ops", "rationale", "provider", "latencyMs"}));
  EXPECT_EQ(answer.value["rationale"], "相邻");
  EXPECT_EQ(answer.value["provider"], "ollama");

  ASSERT_EQ(chat.request_count(), 1u);
  const auto sent = nlohmann::json::parse(chat.requests()[0].body);
  EXPECT_EQ(sent["temperature"], 0.2);
  EXPECT_EQ(sent["messages"][0]["content"], "你是中文转写后处理助手。只输出 JSON 对象，包含 ops 与可选 rationale。");
  const std::string user = sent["messages"][1]["content"];
  EXPECT_TRUE(user.starts_with("任务：根据下列语段，输出 JSON 调整建议（可合并、拆分或改字）。\n约束：\n")) << user;
  // Trimmed uids and texts, and times with three decimals: the whole number 12 becomes 12.000.
  EXPECT_TRUE(user.ends_with("\n输入语段：\n- uid=s1 [12.000,15.250] 今天\n- uid=s2 [15.250,18.000] 天气")) << user;
  // Twelve breaks make thirteen lines, the last three being the heading and the two segments.
  EXPECT_EQ(std::ranges::count(user, '\n'), 12);
  const std::string log = h.log_text();
  EXPECT_NE(log.find("INFO postprocess_refine_segments provider=ollama segment_count=2"), std::string::npos) << log;
  // ops=1 counts what was left after the unreadable element was dropped.
  EXPECT_NE(log.find("INFO postprocess_refine_segments_done provider=ollama ops=1 latency_ms="), std::string::npos);
}

// Goes from refusals made before any request to those that need the model's answer, then to a
// failed service.
TEST_F(RefineCommand, Refusals) {
  Json blank_text = request();
  blank_text["segments"][1]["text"] = "  ";
  const std::pair<Json, const char*> early[] = {
      {request({{"task", "refine"}}), "暂不支持该后处理任务。"},
      {request({{"segments", Json::array()}}), "缺少语段，无法整理段界。"},
      {blank_text, "每条语段须包含 uid 与非空正文。"},
  };
  // Each request breaks one rule, and the count below shows that none of them reached the server.
  for (const auto& [req, message] : early) EXPECT_EQ(run(req).value, message) << req.dump();
  EXPECT_EQ(chat.request_count(), 0u);

  // The command's own checks pass an empty time range; the checker refuses it after the model answered.
  Json empty_range = request();
  // The second segment now starts and ends at 15.25.
  empty_range["segments"][1]["endSec"] = 15.25;
  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[]})");
  auto answer = run(empty_range);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "语段 s2 时间范围无效。");
  EXPECT_EQ(chat.request_count(), 1u);

  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[{"op":"update_text","uid":"zz","text":"x"}]})");
  // An operation that can be read but fails the check rejects the whole answer, unlike an
  // unreadable one, which is dropped.
  EXPECT_EQ(run(request()).value, "update_text 引用了未知 uid：zz");
  chat.chat_status = 503;
  EXPECT_EQ(run(request()).value, "段界整理服务返回异常（HTTP 503），请检查 provider 配置或稍后重试。");
  EXPECT_NE(h.log_text().find("ERROR postprocess refine status=503 body="), std::string::npos);
}

// An empty list is a valid result, and a missing rationale is left out of the answer, not sent as
// null.
TEST_F(RefineCommand, EmptyOpsWithoutRationale) {
  chat.chat_body = FakeChatServer::reply_with(R"({"ops":[]})");
  auto answer = run(request());
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value["ops"], Json::array());
  EXPECT_FALSE(answer.value.contains("rationale"));
}

TEST_F(RefineCommand, Cancelled) {
  // The reply is never released, so the command can only end through the cancel.
  chat.hold_chat = true;
  auto running = h.start("postprocess_refine_segments", Json{{"req", request({{"requestId", " r1 "}})}});
  // Waits until the request is out; a cancel sent earlier might find no registered id and answer
  // false.
  ASSERT_TRUE(chat.wait_for_requests(1));
  // The cancel command of the export polish works here because refinement registers in the same
  // map, under the trimmed id.
  EXPECT_EQ(h.call("postprocess_cancel_export_polish", Json{{"req", {{"request_id", "r1"}}}}).value, true);
  // The time limit turns a cancel without effect into a failed test instead of a hang.
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(running.get().value, "段界整理请求已取消。");
  EXPECT_NE(h.log_text().find("INFO postprocess_refine_segments_cancelled request_id=r1"), std::string::npos);
}

}  // namespace
}  // namespace kerno::llm::refine_cmd
