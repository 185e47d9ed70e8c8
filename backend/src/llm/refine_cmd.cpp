/*
 * Asks the configured chat model for edits to a window of transcript segments and returns them as
 * proposals. run_refine_segments checks the request, resolves the provider settings, runs the
 * exchange, turns the reply into text and the text into ops, and checks those ops against the same
 * segments. A failing step hands its message to the caller and ends the run, so there is no
 * partial result. postprocess_refine_segments is the same run with the shared HTTP clients.
 */
#include "llm/refine_cmd.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/reply.hpp"
#include "utils/text.hpp"

namespace kerno::llm::refine_cmd {

namespace {

namespace ops = llm::segment_ops;
using Request = PostprocessRefineSegmentsRequest;
using base::desktop_log::append_desktop_log_line;
using utils::text::trim;

// Stands in front of the reply errors, as in "段界整理返回内容为空。".
constexpr const char* kLabel = "段界整理";
constexpr const char* kSystem = "你是中文转写后处理助手。只输出 JSON 对象，包含 ops 与可选 rationale。";

// The op names and keys in the JSON shape are the ones SegmentRefineOp::read looks for, and
// validate_refine_ops enforces limits on uids, merges and splits, so a change here has to agree
// with both. The last line introduces the segment lines and must stay last.
constexpr const char* kPromptHead[] = {
    "任务：根据下列语段，输出 JSON 调整建议（可合并、拆分或改字）。",
    "约束：",
    "1. 只输出一个 JSON 对象，不要 markdown 代码块，不要解释性前后缀。",
    "2. ops 仅可引用输入中的 uid。",
    "3. merge：uids 必须为输入中按时间相邻的连续语段（至少 2 个）。",
    "4. split：at_sec 必须在对应语段时间范围内；left_text/right_text 为拆分后两侧正文。",
    "5. update_text：只改字，不改时间。",
    R"(6. 无把握时返回空 ops：{"ops":[],"rationale":"..."}。)",
    "JSON 形状：",
    R"({"ops":[{"op":"update_text","uid":"...","text":"..."},{"op":"merge","uids":["a","b"]},{"op":"split","uid":"...","at_sec":1.0,"left_text":"...","right_text":"..."}],"rationale":"可选"})",
    "输入语段：",
};

}  // namespace

std::string build_refine_segments_prompt(const std::vector<RefineSegmentItem>& segments) {
  std::vector<std::string> lines(std::begin(kPromptHead), std::end(kPromptHead));
  for (const auto& segment : segments) lines.push_back(ops::format_segment_prompt_line(segment));
  // The joined text is an argument and not the format string, so braces in the JSON sample or in a
  // segment are copied as they are.
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::expected<Json, std::string> run_refine_segments(base::AppHandle& app, const DbState& state,
                                                     PostprocessCancelState& cancel_state, const Request& req,
                                                     const http::PostprocessClients& clients) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  // The request checks come before the settings are resolved, so a bad request costs no model
  // call.
  if (trim(req.task) != "refine_segments") return fail("暂不支持该后处理任务。");
  if (req.segments.empty()) return fail("缺少语段，无法整理段界。");
  if (ops::any_segment_blank(req.segments)) return fail("每条语段须包含 uid 与非空正文。");
  auto config = config::resolve_postprocess_config_async(app, req.runtime, state.app_data_root);
  if (!config) return fail(config.error());
  const SortedJson body =
      chat_exchange::chat_request_body(kSystem, build_refine_segments_prompt(req.segments), config->model, 0.2);

  const std::filesystem::path& root = state.app_data_root;
  append_desktop_log_line(root, fmt::format("INFO postprocess_refine_segments provider={} segment_count={}",
                                            config->provider, req.segments.size()));
  // The clock starts after the settings are resolved and is read after validation, so the latency
  // covers the exchange, the parsing and the checks.
  const auto started = std::chrono::steady_clock::now();
  // A missing id and a blank one both reach the exchange as an empty string.
  const std::string request_id = req.request_id ? trim(*req.request_id) : std::string();
  auto reply = chat_exchange::run_chat_exchange(root, cancel_state, clients, *config, request_id, body,
                                           {.label = kLabel,
                                            .log_tag = "postprocess refine",
                                            .cancel_event = "postprocess_refine_segments_cancelled"});
  if (!reply) return fail(reply.error());
  auto answer = reply::extract_chat_completion_text_labeled(*reply, kLabel);
  if (!answer) return fail(answer.error());
  auto payload = ops::parse_refine_ops_json_lenient(*answer);
  if (!payload) return fail(payload.error());
  // One op that breaks a rule rejects the whole answer, even when the others fit. Elements that
  // could not be read were dropped while parsing and do not count here.
  if (auto valid = ops::validate_refine_ops(req.segments, payload->ops); !valid) return fail(valid.error());

  const auto latency_ms = chat_exchange::elapsed_ms(started);
  append_desktop_log_line(root, fmt::format("INFO postprocess_refine_segments_done provider={} ops={} latency_ms={}",
                                            config->provider, payload->ops.size(), latency_ms));
  Json result = Json::object();
  // An answer without usable ops still succeeds, with an empty list. to_json writes each op with
  // the model's own key names, such as at_sec.
  result["ops"] = payload->ops;
  put_if_present(result, "rationale", payload->rationale);
  result["provider"] = config->provider;
  result["latencyMs"] = latency_ms;
  return result;
}

std::expected<Json, std::string> postprocess_refine_segments(base::AppHandle& app, const DbState& state,
                                                             PostprocessCancelState& cancel_state, const Request& req) {
  return chat_exchange::run_with_shared_clients(run_refine_segments, app, state, cancel_state, req);
}

}  // namespace kerno::llm::refine_cmd
