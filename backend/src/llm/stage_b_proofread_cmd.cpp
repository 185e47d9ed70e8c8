/*
 * Turns one window of text segments into proofreading proposals through a single chat-completion
 * exchange. The request is checked first, then the lexicon pack and the model configuration are
 * loaded and the two prompts built. The reply passes through text extraction, lenient parsing and
 * grounding against the same pack and segments that made the prompt. A failing stage ends the run
 * with its error string, while rejected suggestions do not fail it and surface as warnings, counts
 * and a log line.
 */
#include "llm/stage_b_proofread_cmd.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "glossary/lexicon_pack.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/lexicon_ops/ground.hpp"
#include "llm/lexicon_ops/parse.hpp"
#include "llm/lexicon_ops/prompt.hpp"
#include "llm/reply.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::llm::stage_b_proofread_cmd {

namespace {

namespace lexicon_ops = llm::lexicon_ops;
using Request = PostprocessStageBProofreadRequest;
using Overrides = prompt_defaults_cmd::PostprocessPromptOverrides;
using base::desktop_log::append_desktop_log_line;
using utils::text::trim;

// Given to both the exchange and the reply extraction, so the two stages name this feature alike.
constexpr const char* kLabel = "智能改稿";

// The pack read with a connection that goes back to the pool before any request is sent.
std::expected<std::pair<glossary::lexicon_pack::LexiconPack, glossary::lexicon_pack::LexiconPackMeta>, std::string>
read_lexicon_pack(const DbState& state) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return glossary::lexicon_pack::assemble_lexicon_pack(**conn);
}

}  // namespace

std::expected<Json, std::string> run_stage_b_proofread(base::AppHandle& app, const DbState& state,
                                                       PostprocessCancelState& cancel_state, const Request& req,
                                                       const http::PostprocessClients& clients) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  // Trimming applies to the comparison only: " stage_b_proofread " passes, and another task name
  // is refused before the database or the network is touched.
  if (trim(req.task) != "stage_b_proofread") return fail("暂不支持该后处理任务。");
  if (req.segments.empty()) return fail("缺少语段，无法执行智能改稿。");
  // One blank segment refuses the whole batch instead of being skipped, so the prompt and the
  // grounding below work on exactly the segments the caller sent.
  if (segment_ops::any_segment_blank(req.segments)) return fail("每条语段须包含 uid 与非空正文。");
  auto pack_and_meta = read_lexicon_pack(state);
  if (!pack_and_meta) return fail(pack_and_meta.error());
  // Both names are references into pack_and_meta, which therefore has to stay alive through the
  // grounding and the packMeta entry at the end.
  const auto& [pack, pack_meta] = *pack_and_meta;
  auto config = config::resolve_postprocess_config_async(app, req.runtime, state.app_data_root);
  if (!config) return fail(config.error());

  // The member pointer picks one override field of the request. The system text and the
  // instructions are looked up separately, so one can be overridden without the other.
  const std::string system = lexicon_ops::prompt::resolve_stage_b_system_prompt(
      config::prompt_override(req.runtime, &Overrides::stage_b_system));
  const std::string user = lexicon_ops::prompt::build_stage_b_merged_proofread_prompt(
      req.segments, pack, config::prompt_override(req.runtime, &Overrides::stage_b_instructions));
  const SortedJson body = chat_exchange::chat_request_body(system, user, config->model, 0.2);

  const std::filesystem::path& root = state.app_data_root;
  append_desktop_log_line(root, fmt::format("INFO postprocess_stage_b_proofread provider={} segment_count={} glossary={} rules={}",
                                            config->provider, req.segments.size(), pack.terms.size(), pack.rules.size()));
  // Started after the pack, the configuration and the prompts are ready, so latencyMs covers the
  // exchange, the parsing and the grounding but not the preparation.
  const auto started = std::chrono::steady_clock::now();
  // A missing id and one made only of spaces both become the empty string, so the exchange cannot
  // tell them apart.
  const std::string request_id = req.request_id ? trim(*req.request_id) : std::string();
  auto reply = chat_exchange::run_chat_exchange(root, cancel_state, clients, *config, request_id, body,
                                           {.label = kLabel,
                                            .log_tag = "postprocess stage_b",
                                            .cancel_event = "postprocess_stage_b_proofread_cancelled"});
  if (!reply) return fail(reply.error());
  auto answer = reply::extract_chat_completion_text_labeled(*reply, kLabel);
  if (!answer) return fail(answer.error());
  // Read apart from the text because a reply stopped by the length limit is not a failure here:
  // what could be parsed is still offered, with a warning.
  const auto finish_reason = reply::chat_completion_finish_reason(*reply);
  auto parsed = lexicon_ops::parse::parse_lexicon_proofread_json_lenient(*answer);
  if (!parsed) return fail(parsed.error());
  // The parsed ops are moved into the filter; after this only the malformed count and the
  // rationale may be read from parsed.
  auto filtered = lexicon_ops::ground::filter_grounded_lexicon_ops(pack, req.segments, std::move(parsed->ops));
  if (!filtered) return fail(filtered.error());

  auto& stats = filtered->stats;
  // The filter receives only what the parser accepted, so the parser's own count is merged in
  // here, before the total, the log line and dropStats use it.
  stats.parse_malformed = parsed->malformed;
  auto warnings = std::move(filtered->warnings);
  if (finish_reason == "length") warnings.emplace_back("模型输出可能被截断（finish_reason=length），部分语段建议可能丢失。");
  if (parsed->malformed > 0) warnings.push_back(fmt::format("跳过 {} 条结构不完整的 LLM 建议", parsed->malformed));
  // Unchanged suggestions are not counted as dropped. With 1 malformed, 1 invalid, 2 ungrounded, 1
  // mismatched and 3 unchanged, droppedOps is 5.
  const std::uint64_t dropped = stats.parse_malformed + stats.invalid + stats.ungrounded + stats.evidence_mismatch;
  // Unchanged suggestions alone are enough to write the line, then with dropped_ops=0. The invalid
  // count has no field of its own; it is dropped_ops less ungrounded, mismatch and
  // parse_malformed.
  if (dropped > 0 || stats.unchanged > 0)
    append_desktop_log_line(
        root, fmt::format("WARN postprocess_stage_b_proofread dropped_ops={} unchanged={} ungrounded={} mismatch={} "
                          "parse_malformed={} llm_homophone={}",
                          dropped, stats.unchanged, stats.ungrounded, stats.evidence_mismatch, stats.parse_malformed,
                          stats.llm_homophone));

  // One op is made for each item in the same order, so the entries at one index of ops and items
  // concern the same segment.
  Json ops = Json::array();
  for (const auto& item : filtered->items)
    ops.push_back(segment_ops::SegmentRefineOp::update_text(item.uid, item.text));
  const auto latency_ms = chat_exchange::elapsed_ms(started);
  append_desktop_log_line(root, fmt::format("INFO postprocess_stage_b_proofread_done provider={} ops={} latency_ms={}",
                                            config->provider, filtered->items.size(), latency_ms));
  Json result = Json::object();
  result["ops"] = std::move(ops);
  result["items"] = filtered->items;
  result["warnings"] = std::move(warnings);
  result["droppedOps"] = dropped;
  result["dropStats"] = stats;
  put_if_present(result, "rationale", parsed->rationale);
  result["packMeta"] = pack_meta;
  result["provider"] = config->provider;
  result["latencyMs"] = latency_ms;
  return result;
}

// Supplies the shared clients as the last argument of run_stage_b_proofread, so both entry points
// run the same steps.
std::expected<Json, std::string> postprocess_stage_b_proofread(base::AppHandle& app, const DbState& state,
                                                               PostprocessCancelState& cancel_state, const Request& req) {
  return chat_exchange::run_with_shared_clients(run_stage_b_proofread, app, state, cancel_state, req);
}

}  // namespace kerno::llm::stage_b_proofread_cmd
