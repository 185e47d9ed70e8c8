#pragma once
// Command "postprocess_refine_segments": a small window of segments goes to the configured
// chat-completions model, which proposes merges, splits and text changes; the proposals
// come back only after every one fits the window. Nothing is applied or stored here.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/json.hpp"
#include "db_state.hpp"
#include "postprocess_cmd/postprocess_config.hpp"
#include "postprocess_cmd/postprocess_segment_ops.hpp"
#include "postprocess_cmd/postprocess_types.hpp"
#include "utils/postprocess_http.hpp"

namespace kerno::postprocess_cmd::postprocess_refine_cmd {

using postprocess_segment_ops::RefineSegmentItem;
using postprocess_types::PostprocessCancelState;

using PostprocessRefineSegmentsRequest = postprocess_segment_ops::SegmentWindowRequest;

// Eleven fixed lines, then one line per segment in request order.
std::string build_refine_segments_prompt(const std::vector<RefineSegmentItem>& segments);

// {"ops", "rationale" (when the model gave one), "provider", "latencyMs"}.
std::expected<Json, std::string> postprocess_refine_segments(app::AppHandle& app, const DbState& state,
                                                             PostprocessCancelState& cancel_state,
                                                             const PostprocessRefineSegmentsRequest& req);

// The same through the given clients (tests route them to fakes).
std::expected<Json, std::string> run_refine_segments(app::AppHandle& app, const DbState& state,
                                                     PostprocessCancelState& cancel_state,
                                                     const PostprocessRefineSegmentsRequest& req,
                                                     const utils::postprocess_http::PostprocessClients& clients);

}  // namespace kerno::postprocess_cmd::postprocess_refine_cmd
