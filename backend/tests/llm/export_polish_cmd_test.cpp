// Export polish through the command: batches with progress events, the JSON mode and its
// cloud fallback, the retry ladder (halving and one cold retry), cancellation and the
// refusals before anything is sent.
#include <gtest/gtest.h>

#include "fakes/fake_llm_servers.hpp"
#include "llm/export_polish.hpp"
#include "llm/export_polish_cmd.hpp"
#include "llm/postprocess_harness.hpp"
#include "utils/text.hpp"

namespace kerno::llm::export_polish_cmd {
namespace {

using namespace std::chrono_literals;
namespace polish = llm::export_polish;
using testing::FakeChatServer;
using testing::PostprocessHarness;

// The ASCII record separator, placed between lines of a body. It lets a single line hold a line
// feed without being split.
const std::string RS = "\x1e";

// Each line carries its own 1-based number, so a test can tell from the text alone which part of
// the body reached a batch or came back in an answer.
std::string numbered_body(std::size_t n) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i <= n; ++i) lines.push_back(fmt::format("第{}句", i));
  return polish::join_export_polish_lines(lines);
}

struct SentRequest {
  SortedJson body;
  std::string user;
  std::vector<std::string> lines;  // the batch's input lines
};

// Recovers the batch from the prompt text, since the request has no separate field for its lines.
// Message 1 is the user message, and the body is what follows its last heading.
SentRequest read_request(const std::string& raw) {
  SentRequest sent{SortedJson::parse(raw), {}, {}};
  sent.user = sent.body["messages"][1]["content"];
  // The search runs from the end because the glossary heading also finishes with these characters.
  // A forward search would stop there and take the glossary and the rest of the prompt for batch
  // lines.
  const auto heading = sent.user.rfind("）：\n");
  sent.lines = polish::lines_from_export_polish_body(sent.user.substr(heading + std::string("）：\n").size()));
  return sent;
}

// Every line with "。" added, and a break after the first and the last line.
std::string polished_reply(const SentRequest& sent) {
  // Needs at least one line, because the last index is size - 1. A batch of 100 lines gets breaks
  // 0 and 99, which gives the merge both a break to keep and one on the batch's edge.
  SortedJson lines = SortedJson::array();
  for (const auto& line : sent.lines) lines.push_back(line + "。");
  const SortedJson answer = {{"lines", lines}, {"break_after_line", {0, sent.lines.size() - 1}}};
  return FakeChatServer::reply_with(answer.dump());
}

// Runs the real command against a local chat server and gathers its progress events. Tests replace
// chat_answer to script the model and then read back what was sent.
class ExportPolishCommand : public ::testing::Test {
 protected:
  // Declared first so that the environment is set before the harness and the server are built.
  testing::ScopedEnv env{testing::postprocess_env()};
  PostprocessHarness h;
  FakeChatServer chat;
  std::mutex events_mutex;
  std::vector<Json> events;

  void SetUp() override {
    // Only progress events are kept, so other events can't disturb the comparisons. The lock is
    // there because the command may emit from a thread other than the test's.
    h.app().set_event_sink({.emit =
                                [this](const std::string& name, const Json& payload) {
                                  std::lock_guard lock(events_mutex);
                                  if (name == kProgressEvent) events.push_back(payload);
                                },
                            .send_channel = {}});
    // The default model answers every batch correctly. Tests about failures overwrite this before
    // they run the command.
    chat.chat_answer = [](const std::string& raw) { return std::pair{200, polished_reply(read_request(raw))}; };
  }

  // The fake server speaks plain HTTP on loopback, so the insecure switch has to be on. No key is
  // given, since the resolver supplies one for such an address.
  Json runtime(const std::string& base) const {
    return {{"provider", "ollama"}, {"baseUrl", base}, {"model", "qwen2.5:7b"}, {"allowInsecureHttp", true}};
  }
  // The task name is padded so that ordinary runs also check its trimming. Each key in extra
  // replaces the whole value under that key; a new "runtime" is not merged with the loopback one.
  Json request(std::string body, Json extra = Json::object()) const {
    Json req = {{"task", " export_polish "}, {"body", std::move(body)}, {"runtime", runtime(chat.base() + "/v1")}};
    for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
    return req;
  }
  testing::CommandAnswer run(Json req) { return h.call("postprocess_export_polish", Json{{"req", std::move(req)}}); }
  // Parses every recorded body as a polish prompt, in the order of arrival.
  std::vector<SentRequest> sent() {
    std::vector<SentRequest> out;
    for (const auto& r : chat.requests()) out.push_back(read_request(r.body));
    return out;
  }
};

// With 121 lines the body is just over what goes out as one batch, so it is sent as 100 + 21. The
// replies hold breaks {0, 99} and {0, 20}, which merge to 0, 100 and 120.
TEST_F(ExportPolishCommand, TwoBatchesWithProgressAndMergedBreaks) {
  auto answer = run(request(numbered_body(121), {{"lineCount", 121}, {"requestId", "p1"}, {"glossaryHints", " 通义千问 "}}));
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  EXPECT_EQ(events, (std::vector<Json>{{{"batch", 1}, {"total", 2}}, {{"batch", 2}, {"total", 2}}}));
  const auto& lines = answer.value["punctLines"];
  ASSERT_EQ(lines.size(), 121u);
  EXPECT_EQ(lines[0], "第1句。");
  EXPECT_EQ(lines[120], "第121句。");
  // Batch 1's break after its own last line is dropped; batch 2's are shifted by 100.
  EXPECT_EQ(answer.value["breakAfterLine"], Json({0, 100, 120}));
  EXPECT_EQ(answer.value["provider"], "ollama");
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  // The order of the keys is checked, not just their presence, so fields added to the answer or
  // moved within it show up here.
  EXPECT_EQ(keys, (std::vector<std::string>{"punctLines", "breakAfterLine", "provider", "latencyMs"}));

  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].lines.size(), 100u);
  EXPECT_EQ(requests[1].lines.front(), "第101句");
  EXPECT_NE(requests[0].user.find("【分批 1/2】"), std::string::npos);
  EXPECT_NE(requests[1].user.find("【分批 2/2】"), std::string::npos);
  EXPECT_NE(requests[0].user.find("项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n通义千问"),
            std::string::npos);
  const auto& first = requests[0].body;
  // A loopback server is asked for JSON through "format"; the cloud test below expects
  // "response_format" in its place.
  EXPECT_EQ(first["format"], "json");
  EXPECT_FALSE(first.contains("response_format"));
  EXPECT_EQ(first["temperature"], 0.15);
  // The budget is worked out per batch, from its own text and its 100 lines, not from the whole
  // body. The separators belong to the batch text and are counted with it.
  const std::string first_batch = polish::plan_export_polish_batch_bodies(numbered_body(121))[0];
  EXPECT_EQ(first["max_tokens"], export_polish_max_tokens(utils::text::char_count(first_batch), 100));
  // The request named no key, so this header shows the resolver's loopback key being sent.
  EXPECT_EQ(chat.requests()[0].header("Authorization"), "Bearer zevbup");
  const std::string log = h.log_text();
  EXPECT_NE(log.find("INFO postprocess_export_polish provider=ollama chars="), std::string::npos) << log;
  EXPECT_NE(log.find("INFO export_polish_batch 1/2 lines=100"), std::string::npos);
  EXPECT_NE(log.find("INFO export_polish_batch 2/2 lines=21"), std::string::npos);
  // The expected text stops at the opening bracket because the latencies after it change from run
  // to run.
  EXPECT_NE(log.find("INFO postprocess_export_polish_done provider=ollama lines=121 breaks=3 batches=2 batch_latency_ms=["),
            std::string::npos);
}

// 120 lines are the most that go out as one batch. With nothing to merge, the model's breaks are
// returned exactly as sent: unsorted, repeated and even beyond the last line. A lineCount of 0 is
// not held against the 120 lines found.
TEST_F(ExportPolishCommand, SingleBatchHasNoNoteAndKeepsTheModelsBreaks) {
  chat.chat_answer = [](const std::string& raw) {
    const auto sent = read_request(raw);
    SortedJson lines = SortedJson::array();
    for (const auto& line : sent.lines) lines.push_back(line);
    return std::pair{200, FakeChatServer::reply_with(SortedJson{{"lines", lines}, {"break_after_line", {7, 3, 3, 500}}}.dump())};
  };
  auto answer = run(request(numbered_body(120), {{"task", "lecture_paragraphs"}, {"lineCount", 0}}));
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  EXPECT_EQ(events, (std::vector<Json>{{{"batch", 1}, {"total", 1}}}));
  EXPECT_EQ(answer.value["punctLines"].size(), 120u);
  EXPECT_EQ(answer.value["breakAfterLine"], Json({7, 3, 3, 500}));
  ASSERT_EQ(chat.request_count(), 1u);
  EXPECT_EQ(sent()[0].user.find("【分批"), std::string::npos);
}

// A cut-off answer for 100 lines is not asked for again as it was; the batch is sent as two halves
// of 50 and their results are merged like batches.
TEST_F(ExportPolishCommand, TruncatedAnswerHalvesTheBatch) {
  chat.chat_answer = [](const std::string& raw) {
    const auto sent = read_request(raw);
    // Only the full batch is cut off, so both halves succeed. That gives exactly three requests:
    // 100, 50 and 50 lines.
    if (sent.lines.size() > 50)
      return std::pair{200, FakeChatServer::reply_with(R"({"lines":["第1句。","第2)", "length")};
    return std::pair{200, polished_reply(sent)};
  };
  auto answer = run(request(numbered_body(100)));
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  EXPECT_EQ(answer.value["punctLines"].size(), 100u);
  EXPECT_EQ(answer.value["punctLines"][50], "第51句。");
  // The left half's last line is an inner boundary; the right half's breaks move by 50.
  EXPECT_EQ(answer.value["breakAfterLine"], Json({0, 50, 99}));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].lines.size(), 50u);
  EXPECT_EQ(requests[2].lines.front(), "第51句");
  // Splitting stays inside the batch: progress is reported once for it, not again for each half.
  EXPECT_EQ(events.size(), 1u);
  const std::string log = h.log_text();
  EXPECT_NE(log.find("WARN export_polish_retry_split lines=100 -> 50+50 cause="), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR export_polish parse_json line_count=100 finish_reason=length"), std::string::npos);
}

// A batch of 20 lines is too small to be halved, so it is sent once more whole at a lower
// temperature. The 30 lines of the next test are still split.
TEST_F(ExportPolishCommand, SmallBatchGetsOneColdRetry) {
  chat.chat_answer = [](const std::string&) {
    return std::pair{200, FakeChatServer::reply_with(R"({"lines":[],"break_after_line":[1]})")};
  };
  auto answer = run(request(numbered_body(20)));
  EXPECT_FALSE(answer.resolved);
  // When both attempts fail, the message starts with the second error and quotes the first in
  // brackets. They read the same here because the model gives the same answer twice.
  EXPECT_EQ(answer.value, "模型未返回 lines（标点行）。请重试。（已自动重试仍失败；首次：模型未返回 lines（标点行）。请重试。）");
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body["temperature"], 0.15);
  EXPECT_EQ(requests[1].body["temperature"], 0.05);
  EXPECT_NE(h.log_text().find("WARN export_polish_retry_cold lines=20 cause="), std::string::npos);
}

TEST_F(ExportPolishCommand, LeftHalfFailureStopsTheRun) {
  // Every answer truncated: 30 lines -> 15 + 15, the left 15 retried cold, the right never sent.
  chat.chat_answer = [](const std::string&) { return std::pair{200, FakeChatServer::reply_with("{\"lines\":[", "length")}; };
  auto answer = run(request(numbered_body(30)));
  EXPECT_FALSE(answer.resolved);
  const std::string message = answer.value;
  // The expected count is 15, not 30, so the error belongs to the left half. The preview of the
  // model's text follows it, which is why only parts of the message are compared.
  EXPECT_TRUE(message.starts_with("LLM 返回中未找到 JSON 对象。预期约 15 行。")) << message;
  EXPECT_NE(message.find("模型输出被截断（finish_reason=length，max_tokens=1848）"), std::string::npos) << message;
  EXPECT_NE(message.find("（已自动重试仍失败；首次：LLM 返回中未找到 JSON 对象。预期约 15 行。"), std::string::npos) << message;
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].lines.size(), 15u);
  EXPECT_EQ(requests[2].lines.front(), "第1句");
}

// 40 lines would be enough for a split, so a single request shows that HTTP errors skip the retry
// ladder altogether.
TEST_F(ExportPolishCommand, ServerErrorsAreNotRetried) {
  chat.chat_answer = [](const std::string&) { return std::pair{500, std::string(R"({"error":"boom"})")}; };
  auto answer = run(request(numbered_body(40)));
  EXPECT_EQ(answer.value, "润色服务返回异常（HTTP 500），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(chat.request_count(), 1u);
  // A loopback server answering 400 gets no second request without JSON mode.
  chat.chat_answer = [](const std::string&) { return std::pair{400, std::string("bad")}; };
  EXPECT_EQ(run(request(numbered_body(2))).value, "润色服务返回异常（HTTP 400），请检查 provider 配置或稍后重试。");
  // The counter runs on from the first half of the test: one request for the 500 and one for the
  // 400.
  EXPECT_EQ(chat.request_count(), 2u);
  EXPECT_NE(h.log_text().find("ERROR export_polish status=400 body=bad"), std::string::npos);
}

// Calls run_export_polish directly so that it can pass its own clients. They lead to the local TLS
// server, while the settings keep a public HTTPS address that satisfies the endpoint rules.
TEST_F(ExportPolishCommand, CloudServerRefusingJsonModeGetsOnePlainRequest) {
  FakeChatServer cloud(FakeChatServer::Transport::Tls);
  cloud.chat_answer = [](const std::string& raw) {
    // Refuses only requests that ask for JSON mode, so success depends on the second request
    // leaving that field out.
    if (raw.find("response_format") != std::string::npos) return std::pair{400, std::string("unsupported")};
    return std::pair{200, polished_reply(read_request(raw))};
  };
  auto clients = http::build_postprocess_clients(cloud.route()).value();
  Json rt = {{"provider", "openai-compatible"}, {"baseUrl", "https://dashscope.aliyuncs.com/compatible-mode/v1"}, {"model", "gpt"},
             {"apiKey", "sk-cloudkey"}};
  auto req = PostprocessExportPolishRequest::from_json(request(numbered_body(3), {{"runtime", rt}})).value();
  auto answer = run_export_polish(h.app(), h.state(), h.cancel_state(), req, clients);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["punctLines"], Json({"第1句。", "第2句。", "第3句。"}));
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto first = SortedJson::parse(requests[0].body), second = SortedJson::parse(requests[1].body);
  EXPECT_EQ(first["response_format"], SortedJson({{"type", "json_object"}}));
  EXPECT_FALSE(first.contains("format"));
  SortedJson expected = first;
  expected.erase("response_format");
  // The second body must equal the first apart from the removed field. An unchanged temperature
  // also shows that this is the fallback and not the cold retry.
  EXPECT_EQ(second, expected);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-cloudkey");
  EXPECT_NE(h.log_text().find("WARN export_polish response_format unsupported; retry without json mode"), std::string::npos);
  // The key must reach the server in the header but must not appear in the log.
  EXPECT_EQ(h.log_text().find("sk-cloudkey"), std::string::npos);
}

// Cancels while the first of two batches is waiting for its answer.
TEST_F(ExportPolishCommand, CancelEndsTheRun) {
  chat.hold_chat = true;
  auto running = h.start("postprocess_export_polish", Json{{"req", request(numbered_body(121), {{"requestId", " run-7 "}})}});
  // Waiting for the request to arrive makes sure the run is under way before the cancel is sent.
  // Without it the cancel could come before there was a run to end.
  ASSERT_TRUE(chat.wait_for_requests(1));
  // The run was started with " run-7 " and is cancelled as "run-7", so the id is trimmed before it
  // is registered.
  EXPECT_EQ(h.call("postprocess_cancel_export_polish", Json{{"req", {{"request_id", "run-7"}}}}).value, true);
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(running.get().value, "大模型润色请求已取消。");
  // Still one request: the second batch is not sent after the cancel.
  EXPECT_EQ(chat.request_count(), 1u);
  EXPECT_NE(h.log_text().find("INFO postprocess_export_polish_cancelled request_id=run-7"), std::string::npos);
  // The id has to leave the registry when the run ends, on the cancelled path as well.
  EXPECT_FALSE(h.cancel_state().is_registered("run-7"));
}

// Each case must fail before any request or progress event, which the two checks after the loop
// confirm for the whole table.
TEST_F(ExportPolishCommand, RefusalsBeforeAnythingIsSent) {
  // This makes 201 lines, so the last one forms a batch alone. That batch holds no separator, so
  // its line feed is read as a line break and it counts as two lines instead of one, which trips
  // the count check.
  std::string last_with_feed = numbered_body(200) + RS + "尾\n行";
  Json bad_template = runtime(chat.base());
  // With only {body} present, the error has to list the other three placeholders.
  bad_template["promptOverrides"] = {{"exportPolishInstructions", "只有 {body}"}};
  const std::pair<Json, std::string> cases[] = {
      {request("a", {{"task", "polish"}}), "暂不支持该后处理任务。"},
      {request(" \n "), "正文为空，无法润色。"},
      {request(RS + " " + RS), "正文为空，无法润色。"},
      {request(std::string(120001, 'x')), "正文过长（超过 120000 字），请先删减语段或取消大模型润色。"},
      {request(numbered_body(9), {{"lineCount", 10}}), "语段行数不一致（声明 10 行 / 正文解析 9 行），请重新打开导出对话框。"},
      {request("一行\n两行", {{"lineCount", 1}}), "语段行数不一致（声明 1 行 / 正文解析 2 行），请重新打开导出对话框。"},
      {request(last_with_feed), "润色分批计数异常，请重试。"},
      {request("a", {{"runtime", bad_template}}), "导出润色 User 指令缺少占位符：{line_count}、{batch_note}、{rule_hints}。"},
      {request("a", {{"runtime", {{"baseUrl", ""}, {"model", "m"}, {"provider", "x"}}}}), "未配置自动标点服务地址。"},
  };
  for (const auto& [req, message] : cases) EXPECT_EQ(run(req).value, message);
  EXPECT_EQ(chat.request_count(), 0u);
  EXPECT_TRUE(events.empty());
  // 120,000 characters, counted as characters not bytes, pass the length check.
  std::string chinese;
  // Each character takes three bytes in UTF-8, so this body is 360,000 bytes long and would be
  // refused if bytes were counted.
  for (int i = 0; i < 120000; ++i) chinese += "字";
  chat.chat_answer = [](const std::string&) { return std::pair{200, FakeChatServer::reply_with(R"({"lines":["字"]})")}; };
  EXPECT_TRUE(run(request(chinese)).resolved);
  EXPECT_TRUE(run(request(numbered_body(202) + "\n尾")).resolved);
}

}  // namespace
}  // namespace kerno::llm::export_polish_cmd
