/*
 * Carries out one export-polish request: checks the input, resolves the connection, sends the
 * batches one after another and returns the lines and breaks as JSON. All batches share one
 * PolishRun, whose position alone changes between them. Each batch goes through a retry ladder
 * that may halve it and recurse, and the first batch that still fails ends the run without a
 * partial result. Failures travel as message texts, and those texts also decide whether the ladder
 * goes on. Users get short messages, while details go to the desktop log.
 */
#include "llm/export_polish_cmd.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/desktop_log.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/export_polish.hpp"
#include "llm/reply.hpp"
#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::llm::export_polish_cmd {

namespace {

namespace rd = utils::record_decode;
namespace polish = llm::export_polish;
using Request = PostprocessExportPolishRequest;
using Overrides = prompt_defaults_cmd::PostprocessPromptOverrides;
using polish::ExportPolishParsed;
using base::desktop_log::append_desktop_log_line;
using utils::text::trim;

constexpr const char* kTransportLabel = "大模型润色";
constexpr const char* kReplyLabel = "自动标点";
// Contains one of the retriable phrases, so a batch that fails with it is tried again.
constexpr const char* kEmptyResult = "润色结果为空，请重试或取消勾选大模型润色。";
constexpr double kTemperature = 0.15;
constexpr double kColdTemperature = 0.05;
// Halving stops below this size: 100 lines go to 50, 25, then 12 and 13, and 24 go to 12 and 12.
constexpr std::size_t kSmallestHalvedBatch = 24;

constexpr rd::Field<Request> kFields[] = {
    {"task", nullptr, rd::read_member<&Request::task>, true},
    {"requestId", nullptr, rd::read_member<&Request::request_id>, false},
    {"body", nullptr, rd::read_member<&Request::body>, true},
    {"lineCount", nullptr, rd::read_member<&Request::line_count>, false},
    {"runtime", nullptr, rd::read_member<&Request::runtime>, true},
    {"ruleHints", nullptr, rd::read_member<&Request::rule_hints>, false},
    {"glossaryHints", nullptr, rd::read_member<&Request::glossary_hints>, false},
};

// The connection of one run, shared by every batch.
struct ExportPolishLlmConfig {
  config::PostprocessConfig connection;
  // Derived from the endpoint's host, not from the provider name. It selects the JSON-mode field,
  // the timeout scale, whether a 400 is sent again, and the wording of transport errors.
  bool loopback = false;
};

// What every request of one run shares.
struct PolishRun {
  // Held by reference, so the config must outlive the run; run_export_polish declares it first.
  const ExportPolishLlmConfig& llm;
  // Empty when the text fits one batch. Halves made by a retry keep the number of the batch they
  // came from.
  std::optional<polish::BatchPosition> position;
  std::string rule_hints;
  std::string glossary_hints;
  std::optional<std::string> system_override;
  std::optional<std::string> instructions_override;
  // Trimmed, and empty when the request names none; it is handed to each cancellable send.
  std::string request_id;
  std::filesystem::path log_root;
  PostprocessCancelState& cancel_state;
  const http::PostprocessClients& clients;
};

// The latency covers the attempts that produced the result; attempts that failed before a retry
// are left out.
struct BatchResult {
  ExportPolishParsed parsed;
  std::uint64_t latency_ms = 0;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

void log_line(const PolishRun& run, const std::string& message) { append_desktop_log_line(run.log_root, message); }

std::string redacted_excerpt(std::string_view text) {
  return utils::log_redact::redact_secrets_for_log(utils::text::first_chars(text, 500));
}

// Sent before the batch starts, with batch counted from 1, so total of total means the last batch
// is still under way.
void emit_export_polish_progress(base::AppHandle& app, std::size_t batch, std::size_t total) {
  Json payload = Json::object();
  payload["batch"] = batch;
  payload["total"] = total;
  app.emit(kProgressEvent, payload);
}

// Any HTTP status counts as an answer here, and the caller judges it. Errors are only for requests
// that brought no full response.
std::expected<HttpAnswer, std::string> send_export_polish_http(const PolishRun& run, const SortedJson& body,
                                                               std::chrono::seconds timeout) {
  const auto& connection = run.llm.connection;
  auto outcome = chat_exchange::send_cancellable_chat_request(run.clients, run.cancel_state, run.request_id,
                                                         connection.endpoint, connection.api_key, timeout, body,
                                                         http::CloudRetry::None);
  if (!outcome) {
    const auto& failure = outcome.error();
    // Cancellation is tested before the kind of error. Its message holds none of the retriable
    // phrases, so a cancelled batch goes straight back up instead of being halved or repeated.
    if (failure.cancelled) {
      log_line(run, fmt::format("INFO postprocess_export_polish_cancelled request_id={}", run.request_id));
      return std::unexpected(std::string("大模型润色请求已取消。"));
    }
    if (failure.error.kind == utils::http::HttpErrorKind::Body) {
      log_line(run, fmt::format("ERROR export_polish read body {}", failure.error.message));
      return std::unexpected(std::string("润色返回体读取失败。"));
    }
    log_line(run, fmt::format("ERROR export_polish transport loopback={} timeout_secs={} {}", run.llm.loopback,
                              timeout.count(), failure.error.message));
    return std::unexpected(
        http::format_postprocess_transport_error(failure.error, run.llm.loopback, kTransportLabel));
  }
  // Made valid UTF-8 before the body is parsed, counted or logged.
  return HttpAnswer{outcome->status, utils::text::to_valid_utf8(outcome->body)};
}

// One prompt, one request (two when a cloud server refuses JSON mode), one parse.
std::expected<BatchResult, std::string> run_export_polish_batch_once(const PolishRun& run, const std::string& batch_body,
                                                                     std::size_t lines, double temperature,
                                                                     bool json_mode) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  const std::string system = polish::resolve_export_polish_system_prompt(run.system_override);
  const std::string user = polish::build_export_polish_prompt(batch_body, lines, run.rule_hints, run.glossary_hints,
                                                              run.position, run.instructions_override);
  // Counts the batch text alone, without instructions or hints, because the token limit and
  // timeout follow the text to be rewritten.
  const std::size_t chars = utils::text::char_count(batch_body);
  SortedJson body = apply_export_polish_json_mode(
      chat_exchange::chat_request_body(system, user, run.llm.connection.model, temperature), run.llm.loopback,
      json_mode);
  const std::uint32_t max_tokens = export_polish_max_tokens(chars, lines);
  body["max_tokens"] = max_tokens;
  const auto timeout = export_polish_timeout(chars, run.llm.loopback);

  const auto started = std::chrono::steady_clock::now();
  auto answer = send_export_polish_http(run, body, timeout);
  if (!answer) return fail(answer.error());
  // Any 400 from a server that is not loopback, whatever its cause, leads to one more send without
  // response_format. The new answer replaces the first, so a second 400 ends in the status check
  // below.
  if (answer->status == 400 && !run.llm.loopback && json_mode) {
    log_line(run, "WARN export_polish response_format unsupported; retry without json mode");
    SortedJson plain = body;
    plain.erase("response_format");
    answer = send_export_polish_http(run, plain, timeout);
    if (!answer) return fail(answer.error());
  }
  // This message has no retriable phrase, so a bad status ends the run.
  if (answer->status < 200 || answer->status > 299) {
    log_line(run, fmt::format("ERROR export_polish status={} body={}", answer->status, redacted_excerpt(answer->body)));
    return fail(fmt::format("润色服务返回异常（HTTP {}），请检查 provider 配置或稍后重试。", answer->status));
  }
  auto reply = utils::json_input::parse(answer->body);
  if (!reply) {
    log_line(run, fmt::format("ERROR export_polish invalid json {}", reply.error().message));
    // Matches a retriable phrase, so a body that is not JSON gets another try.
    return fail("润色返回格式无法解析。");
  }
  auto text = reply::extract_chat_completion_text_labeled(*reply, kReplyLabel);
  if (!text) return fail(text.error());
  const std::string finish_reason = reply::chat_completion_finish_reason(*reply).value_or("unknown");
  auto parsed = polish::parse_export_polish_json(*text, lines);
  if (!parsed) {
    log_line(run, fmt::format("ERROR export_polish parse_json line_count={} finish_reason={} raw_len={} braces={}/{} "
                              "err={} snippet={}",
                              lines, finish_reason, utils::text::char_count(*text), std::ranges::count(*text, '{'),
                              std::ranges::count(*text, '}'), parsed.error(),
                              utils::log_redact::redact_http_body_snippet(*text)));
    // finish_reason is consulted only once parsing has failed. The added "finish_reason=length"
    // makes the error retriable, and halving the batch then shortens the answer needed.
    if (finish_reason == "length")
      return fail(fmt::format("{} 模型输出被截断（finish_reason=length，max_tokens={}），请缩小导出范围或改用云端 LLM。",
                              parsed.error(), max_tokens));
    return fail(parsed.error());
  }
  if (parsed->lines.empty()) return fail(kEmptyResult);
  // Lines the model left blank get their input text back, and the count stays equal to the planned
  // one, which the merge offsets depend on.
  polish::align_punct_lines_to_batch(parsed->lines, lines, batch_body);
  return BatchResult{std::move(*parsed), chat_exchange::elapsed_ms(started)};
}

// The retry ladder: a usable answer, else halves for a batch of 24 lines or more, else one
// cold retry. Halves run the whole ladder themselves, in text order.
std::expected<BatchResult, std::string> run_export_polish_batch(const PolishRun& run, const std::string& batch_body,
                                                                std::size_t lines) {
  // If no answer is ever usable, a 100-line batch is tried at 100, 50, 25 and 12 lines, then at 12
  // again with the colder setting: five attempts before the run gives up.
  auto first = run_export_polish_batch_once(run, batch_body, lines, kTemperature, true);
  if (first || !polish::export_polish_error_is_retriable(first.error())) return first;
  if (lines >= kSmallestHalvedBatch) {
    if (auto halves = polish::split_export_polish_batch_body(batch_body)) {
      // Recounted from the halves themselves, because these numbers go into the prompts and become
      // the merge offsets.
      const std::size_t left_lines = polish::count_body_lines(halves->first);
      const std::size_t right_lines = polish::count_body_lines(halves->second);
      log_line(run, fmt::format("WARN export_polish_retry_split lines={} -> {}+{} cause={}", lines, left_lines,
                                right_lines, utils::log_redact::redact_http_body_snippet(first.error())));
      auto left = run_export_polish_batch(run, halves->first, left_lines);
      // A half that fails has already used its own ladder, so its error goes up as it is: the
      // right half is not sent and the full batch gets no cold retry.
      if (!left) return left;
      auto right = run_export_polish_batch(run, halves->second, right_lines);
      if (!right) return right;
      // Compares against the remaining room before adding, so the sum stops at the maximum instead
      // of wrapping.
      const std::uint64_t latency = left->latency_ms > std::numeric_limits<std::uint64_t>::max() - right->latency_ms
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : left->latency_ms + right->latency_ms;
      // The merge drops a break at the cut between the halves but keeps one at the end of the
      // right half; the outer merge decides on that one.
      return BatchResult{polish::merge_export_polish_batches({left->parsed, right->parsed}, {left_lines, right_lines}),
                         latency};
    }
  }
  log_line(run, fmt::format("WARN export_polish_retry_cold lines={} cause={}", lines, redacted_excerpt(first.error())));
  // The same prompt again, with only the temperature changed.
  auto second = run_export_polish_batch_once(run, batch_body, lines, kColdTemperature, true);
  if (second) return second;
  return std::unexpected(fmt::format("{}（已自动重试仍失败；首次：{}）", second.error(), truncate_err(first.error())));
}

}  // namespace

std::expected<Request, std::string> Request::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "PostprocessExportPolishRequest");
}

std::uint32_t export_polish_max_tokens(std::size_t chars, std::size_t lines) {
  // Takes the largest of two tokens per character, 72 per line and 512, then adds 768. 3000
  // characters in 100 lines give 7200 + 768 = 7968; the least is 1280. The cap is applied before
  // the narrowing cast, so the value fits.
  const std::size_t budget = std::max({2 * chars, 72 * lines, std::size_t{512}}) + 768;
  return static_cast<std::uint32_t>(std::min<std::size_t>(28000, budget));
}

std::chrono::seconds export_polish_timeout(std::size_t chars, bool loopback) {
  // Loopback waits 120 to 900 seconds, other hosts 45 to 180. For 3000 characters that is 120 + 6
  // = 126 against 45 + 2 = 47, with integer division.
  if (loopback) return std::chrono::seconds(120 + std::min<std::size_t>(chars / 500, 780));
  return std::chrono::seconds(45 + std::min<std::size_t>(chars / 1500, 135));
}

SortedJson apply_export_polish_json_mode(SortedJson body, bool loopback, bool enabled) {
  if (!enabled) return body;
  // The resend after a 400 erases "response_format" by name, so the two places must agree on the
  // key.
  if (loopback) body["format"] = "json";
  else body["response_format"] = {{"type", "json_object"}};
  return body;
}

std::string truncate_err(std::string_view text) {
  // Counts characters, not bytes, so a Chinese message is not cut inside a character; a shortened
  // text ends up with 161.
  if (utils::text::char_count(text) <= 160) return std::string(text);
  return utils::text::first_chars(text, 160) + "…";
}

std::expected<Json, std::string> run_export_polish(base::AppHandle& app, const DbState& state,
                                                   PostprocessCancelState& cancel_state, const Request& req,
                                                   const http::PostprocessClients& clients) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  const std::string task = trim(req.task);
  // Both task names take the same path from here on.
  if (task != "export_polish" && task != "lecture_paragraphs") return fail("暂不支持该后处理任务。");
  const std::string body = trim(req.body);
  if (body.empty()) return fail("正文为空，无法润色。");
  if (utils::text::char_count(body) > kMaxBodyChars)
    return fail(fmt::format("正文过长（超过 {} 字），请先删减语段或取消大模型润色。", kMaxBodyChars));
  auto connection = config::resolve_postprocess_config_async(app, req.runtime, state.app_data_root);
  if (!connection) return fail(connection.error());
  const std::optional<config::PostprocessRuntimeBridge>& runtime = req.runtime;
  const auto instructions = config::prompt_override(runtime, &Overrides::export_polish_instructions);
  // A custom template is checked before the first request, so a missing placeholder costs no model
  // call.
  if (instructions)
    if (auto usable = polish::validate_export_polish_instructions_template(*instructions); !usable)
      return fail(usable.error());
  const ExportPolishLlmConfig llm{.connection = *connection,
                                  .loopback = config::is_loopback_endpoint(connection->endpoint)};

  const auto batches = polish::plan_export_polish_batch_bodies(body);
  if (batches.empty()) return fail("正文为空，无法润色。");
  const std::size_t total_lines = polish::count_body_lines(body);
  // An absent or zero count skips the check. Otherwise a mismatch stops the run, since the caller
  // would match the returned lines to its own by position.
  if (req.line_count && *req.line_count != 0 && *req.line_count != total_lines)
    return fail(fmt::format("语段行数不一致（声明 {} 行 / 正文解析 {} 行），请重新打开导出对话框。", *req.line_count,
                            total_lines));
  std::vector<std::size_t> batch_lines;
  for (const auto& batch : batches) batch_lines.push_back(polish::count_body_lines(batch));
  // Batches are counted again after joining, and the sum must equal the whole because the offsets
  // come from it. It can differ when a last batch is one line with an LF inside: no U+001E is left
  // to mark it, so it counts as two.
  if (std::accumulate(batch_lines.begin(), batch_lines.end(), std::size_t{0}) != total_lines)
    return fail("润色分批计数异常，请重试。");

  PolishRun run{.llm = llm,
                .position = std::nullopt,
                .rule_hints = trim(req.rule_hints.value_or("")),
                .glossary_hints = trim(req.glossary_hints.value_or("")),
                .system_override = config::prompt_override(runtime, &Overrides::export_polish_system),
                .instructions_override = instructions,
                .request_id = req.request_id ? trim(*req.request_id) : std::string(),
                .log_root = state.app_data_root,
                .cancel_state = cancel_state,
                .clients = clients};
  log_line(run, fmt::format("INFO postprocess_export_polish provider={} chars={} lines={} batches={}",
                            connection->provider, utils::text::char_count(body), total_lines, batches.size()));
  const auto started = std::chrono::steady_clock::now();
  std::vector<ExportPolishParsed> results;
  std::vector<std::uint64_t> latencies;
  for (std::size_t k = 0; k < batches.size(); ++k) {
    emit_export_polish_progress(app, k + 1, batches.size());
    log_line(run, fmt::format("INFO export_polish_batch {}/{} lines={}", k + 1, batches.size(), batch_lines[k]));
    if (batches.size() > 1) run.position = polish::BatchPosition{k + 1, batches.size()};
    auto batch = run_export_polish_batch(run, batches[k], batch_lines[k]);
    // Results of earlier batches are discarded with the error.
    if (!batch) return fail(batch.error());
    results.push_back(std::move(batch->parsed));
    latencies.push_back(batch->latency_ms);
  }
  // A single result skips the merge, so its breaks stay as the batch left them.
  ExportPolishParsed merged =
      results.size() == 1 ? std::move(results.front()) : polish::merge_export_polish_batches(results, batch_lines);
  if (merged.lines.empty()) return fail(kEmptyResult);

  // Wall time of the whole run, failed attempts included, so it can exceed the sum of the batch
  // latencies logged beside it.
  const auto latency_ms = chat_exchange::elapsed_ms(started);
  log_line(run, fmt::format("INFO postprocess_export_polish_done provider={} lines={} breaks={} batches={} "
                            "batch_latency_ms={} latency_ms={}",
                            connection->provider, merged.lines.size(), merged.breaks.size(), batches.size(),
                            latencies, latency_ms));
  Json result = Json::object();
  // The moves come after the log line above, which still reads both sizes. breakAfterLine holds
  // 0-based indexes into punctLines.
  result["punctLines"] = std::move(merged.lines);
  result["breakAfterLine"] = std::move(merged.breaks);
  result["provider"] = connection->provider;
  result["latencyMs"] = latency_ms;
  return result;
}

std::expected<Json, std::string> postprocess_export_polish(base::AppHandle& app, const DbState& state,
                                                           PostprocessCancelState& cancel_state, const Request& req) {
  return chat_exchange::run_with_shared_clients(run_export_polish, app, state, cancel_state, req);
}

}  // namespace kerno::llm::export_polish_cmd
