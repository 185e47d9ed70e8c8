#pragma once
// Command "postprocess_export_polish": the whole transcript polished by the configured
// chat-completions server before a DOCX export, batch after batch with a progress event
// per batch ("export-polish-progress"), and a retry ladder for answers that cannot be used
// (halve the batch, or one cold retry). Answers one line per input line and the paragraph
// breaks. Cancellable by request id; nothing is stored. The batching, prompt and parsing
// are `postprocess_export_polish`.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "llm/config.hpp"
#include "llm/http.hpp"
#include "llm/types.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::llm::export_polish_cmd {

using types::PostprocessCancelState;

inline constexpr const char* kProgressEvent = "export-polish-progress";
inline constexpr std::size_t kMaxBodyChars = 120000;

// camelCase keys only.
struct PostprocessExportPolishRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::string body;
  std::optional<std::uint64_t> line_count;
  config::PostprocessRuntimeBridge runtime;
  std::optional<std::string> rule_hints;
  std::optional<std::string> glossary_hints;
  static std::expected<PostprocessExportPolishRequest, std::string> from_json(const Json& j);
};

// min(28,000, max(2 × chars, 72 × lines, 512) + 768)
std::uint32_t export_polish_max_tokens(std::size_t chars, std::size_t lines);
// Loopback: 120 + min(chars ÷ 500, 780) s; cloud: 45 + min(chars ÷ 1,500, 135) s.
std::chrono::seconds export_polish_timeout(std::size_t chars, bool loopback);

// A loopback server gets "format": "json", any other "response_format": {"type": "json_object"}.
SortedJson apply_export_polish_json_mode(SortedJson body, bool loopback, bool enabled);

// At most 160 characters, then "…".
std::string truncate_err(std::string_view text);

// {"punctLines", "breakAfterLine", "provider", "latencyMs"}.
std::expected<Json, std::string> postprocess_export_polish(base::AppHandle& app, const DbState& state,
                                                           PostprocessCancelState& cancel_state,
                                                           const PostprocessExportPolishRequest& req);

// The same through the given clients (tests route them to fakes).
std::expected<Json, std::string> run_export_polish(base::AppHandle& app, const DbState& state,
                                                   PostprocessCancelState& cancel_state,
                                                   const PostprocessExportPolishRequest& req,
                                                   const http::PostprocessClients& clients);

}  // namespace kerno::llm::export_polish_cmd
