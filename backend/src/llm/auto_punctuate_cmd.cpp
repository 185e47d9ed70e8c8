/*
 * Asks a chat-completions server to punctuate one segment and returns the answer with the provider
 * and the time taken. A run checks the request, resolves the connection settings, builds a system
 * and a user prompt, sends them through the shared chat exchange and extracts the text from the
 * reply. Each step returns early with a user message when it fails, so later steps can rely on the
 * earlier ones. The command itself is the same run with the process-wide clients.
 */
#include "llm/auto_punctuate_cmd.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/prompt_defaults_cmd.hpp"
#include "llm/reply.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::llm::auto_punctuate_cmd {

namespace {

namespace rd = utils::record_decode;
namespace prompts = llm::prompt_defaults_cmd;
using Request = PostprocessAutoPunctuateRequest;
using base::desktop_log::append_desktop_log_line;
using utils::text::trim;

constexpr rd::Field<Request> kFields[] = {
    {"task", nullptr, rd::read_member<&Request::task>, true},
    {"request_id", nullptr, rd::read_member<&Request::request_id>, false},
    {"segment_uid", nullptr, rd::read_member<&Request::segment_uid>, true},
    {"text", nullptr, rd::read_member<&Request::text>, true},
    {"neighbor_snippets", nullptr, rd::read_member<&Request::neighbor_snippets>, false},
    {"neighbor_context", nullptr, rd::read_member<&Request::neighbor_context>, false},
    {"runtime", nullptr, rd::read_member<&Request::runtime>, false},
};

// A role other than "prev" or "next" is shown as received, and an empty one gets the general word
// for context.
std::string context_label(const std::string& role) {
  if (role == "prev") return "上一语段";
  if (role == "next") return "下一语段";
  if (role.empty()) return "上下文";
  return role;
}

// The choice between the two sources depends on whether the context list has items, not on whether
// they hold text. A list with one blank item therefore gives no lines at all, even when snippets
// are present.
std::vector<std::string> context_lines(const std::vector<NeighborContextItem>& context,
                                       const std::vector<std::string>& snippets) {
  std::vector<std::string> lines;
  if (!context.empty()) {
    for (const auto& item : context) {
      std::string text = trim(item.text);
      if (!text.empty()) lines.push_back(fmt::format("{}：{}", context_label(trim(item.role)), text));
    }
    return lines;
  }
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    std::string text = trim(snippets[i]);
    // The number is the position in the request, not a count of the lines kept: "a", "", "c"
    // become 片段1 and 片段3.
    if (!text.empty()) lines.push_back(fmt::format("片段{}：{}", i + 1, text));
  }
  return lines;
}

}  // namespace

std::expected<Request, std::string> Request::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "PostprocessAutoPunctuateRequest");
}

std::string resolve_auto_punctuate_system_prompt(const std::optional<std::string>& override_text) {
  return prompts::resolve_prompt(override_text, prompts::kAutoPunctuateSystem);
}

std::string build_auto_punctuate_prompt(const std::string& segment_text, const std::vector<NeighborContextItem>& context,
                                        const std::vector<std::string>& snippets,
                                        const std::optional<std::string>& instructions_override) {
  std::vector<std::string> parts = {prompts::resolve_prompt(instructions_override, prompts::kAutoPunctuateInstructions)};
  if (auto lines = context_lines(context, snippets); !lines.empty()) {
    parts.emplace_back("上下文（仅辅助判断停顿，不可合并进结果）：");
    parts.insert(parts.end(), lines.begin(), lines.end());
  }
  // The heading marks where the neighbours end and the text to punctuate begins; the segment stays
  // last so that nothing follows it.
  parts.emplace_back("当前语段：");
  parts.push_back(segment_text);
  return fmt::format("{}", fmt::join(parts, "\n"));
}

// The three request checks run before the settings are resolved, so a request that cannot succeed
// costs neither a key lookup nor a network call.
std::expected<Json, std::string> run_auto_punctuate(base::AppHandle& app, const DbState& state,
                                                    PostprocessCancelState& cancel_state, const Request& req,
                                                    const http::PostprocessClients& clients) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  if (trim(req.task) != "auto_punctuate") return fail("暂不支持该后处理任务。");
  if (trim(req.segment_uid).empty()) return fail("缺少语段 uid，无法执行自动标点。");
  // The trimmed text is both tested and sent, so whitespace around the segment does not reach the
  // server or come back through it.
  const std::string text = trim(req.text);
  if (text.empty()) return fail("当前语段正文为空，无法执行自动标点。");

  auto config = config::resolve_postprocess_config_async(app, req.runtime, state.app_data_root);
  if (!config) return fail(config.error());
  using Overrides = prompts::PostprocessPromptOverrides;
  // The override is picked by member pointer and is empty when the request has no runtime or no
  // overrides, which selects the default prompt.
  const std::string system = resolve_auto_punctuate_system_prompt(
      config::prompt_override(req.runtime, &Overrides::auto_punctuate_system));
  const std::string user =
      build_auto_punctuate_prompt(text, req.neighbor_context, req.neighbor_snippets,
                                  config::prompt_override(req.runtime, &Overrides::auto_punctuate_instructions));
  // A low temperature keeps the sampling close to the likeliest answer, which suits a task where
  // the words must stay the same.
  const SortedJson body = chat_exchange::chat_request_body(system, user, config->model, 0.2);

  const std::filesystem::path& root = state.app_data_root;
  // Names the provider and the segment uid but leaves the segment's text out of the log.
  append_desktop_log_line(root, fmt::format("INFO postprocess_auto_punctuate provider={} segment_uid={}",
                                            config->provider, req.segment_uid));
  // Started after the settings are resolved, so the reported latency covers the exchange and the
  // reading of the answer, not the key lookup.
  const auto started = std::chrono::steady_clock::now();
  // Trimmed just as the cancel command trims its id, so both sides use the same string. A missing
  // id becomes empty, and then nothing is registered and the run cannot be cancelled.
  const std::string request_id = req.request_id ? trim(*req.request_id) : std::string();
  auto reply = chat_exchange::run_chat_exchange(root, cancel_state, clients, *config, request_id, body,
                                           {.label = kLabel,
                                            .log_tag = "postprocess",
                                            .cancel_event = "postprocess_auto_punctuate_cancelled"});
  if (!reply) return fail(reply.error());
  // A reply can be a successful response with valid JSON and still hold no usable answer, so this
  // step has its own failure.
  auto answer = reply::extract_chat_completion_text_labeled(*reply, kLabel);
  if (!answer) return fail(answer.error());
  const auto latency_ms = chat_exchange::elapsed_ms(started);
  append_desktop_log_line(root, fmt::format("INFO postprocess_auto_punctuate_done provider={} latency_ms={}",
                                            config->provider, latency_ms));
  Json result = Json::object();
  result["text"] = std::move(*answer);
  result["provider"] = config->provider;
  result["latency_ms"] = latency_ms;
  return result;
}

std::expected<Json, std::string> postprocess_auto_punctuate(base::AppHandle& app, const DbState& state,
                                                            PostprocessCancelState& cancel_state, const Request& req) {
  return chat_exchange::run_with_shared_clients(run_auto_punctuate, app, state, cancel_state, req);
}

}  // namespace kerno::llm::auto_punctuate_cmd
