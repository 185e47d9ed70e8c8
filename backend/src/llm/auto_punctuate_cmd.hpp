#pragma once
// Command "postprocess_auto_punctuate": one segment sent to the configured chat-completions
// server to get natural Chinese punctuation without changed words; neighbouring texts go
// along as context only. Cancellable by request id; nothing is stored.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "llm/config.hpp"
#include "llm/http.hpp"
#include "llm/types.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::llm::auto_punctuate_cmd {

using types::NeighborContextItem;
using types::PostprocessCancelState;

inline constexpr const char* kLabel = "自动标点";

// Snake_case keys only.
struct PostprocessAutoPunctuateRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::string segment_uid;
  std::string text;
  std::vector<std::string> neighbor_snippets;
  std::vector<NeighborContextItem> neighbor_context;
  std::optional<config::PostprocessRuntimeBridge> runtime;
  static std::expected<PostprocessAutoPunctuateRequest, std::string> from_json(const Json& j);
};

// The "autoPunctuateSystem" override, or the default.
std::string resolve_auto_punctuate_system_prompt(const std::optional<std::string>& override_text);

// Instructions, the context block (when any line survives), "当前语段：" and the text, one
// per line. Labelled context wins over plain snippets whenever it has items.
std::string build_auto_punctuate_prompt(const std::string& segment_text, const std::vector<NeighborContextItem>& context,
                                        const std::vector<std::string>& snippets,
                                        const std::optional<std::string>& instructions_override);

// {"text", "provider", "latency_ms"}.
std::expected<Json, std::string> postprocess_auto_punctuate(base::AppHandle& app, const DbState& state,
                                                            PostprocessCancelState& cancel_state,
                                                            const PostprocessAutoPunctuateRequest& req);

// The same through the given clients (tests route them to fakes).
std::expected<Json, std::string> run_auto_punctuate(base::AppHandle& app, const DbState& state,
                                                    PostprocessCancelState& cancel_state,
                                                    const PostprocessAutoPunctuateRequest& req,
                                                    const http::PostprocessClients& clients);

}  // namespace kerno::llm::auto_punctuate_cmd
