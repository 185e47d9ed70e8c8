#pragma once
// Command "postprocess_refine_segments": a small window of segments goes to the configured
// chat-completions model, which proposes merges, splits and text changes; the proposals
// come back only after every one fits the window. Nothing is applied or stored here.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "llm/config.hpp"
#include "llm/http.hpp"
#include "llm/segment_ops.hpp"
#include "llm/types.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::llm::refine_cmd {

using segment_ops::RefineSegmentItem;
using types::PostprocessCancelState;

using PostprocessRefineSegmentsRequest = segment_ops::SegmentWindowRequest;

// Eleven fixed lines, then one line per segment in request order.
std::string build_refine_segments_prompt(const std::vector<RefineSegmentItem>& segments);

// {"ops", "rationale" (when the model gave one), "provider", "latencyMs"}.
std::expected<Json, std::string> postprocess_refine_segments(base::AppHandle& app, const DbState& state,
                                                             PostprocessCancelState& cancel_state,
                                                             const PostprocessRefineSegmentsRequest& req);

// The same through the given clients (tests route them to fakes).
std::expected<Json, std::string> run_refine_segments(base::AppHandle& app, const DbState& state,
                                                     PostprocessCancelState& cancel_state,
                                                     const PostprocessRefineSegmentsRequest& req,
                                                     const http::PostprocessClients& clients);

}  // namespace kerno::llm::refine_cmd
