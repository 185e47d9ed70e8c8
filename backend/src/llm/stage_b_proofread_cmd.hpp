#pragma once
// Command "postprocess_stage_b_proofread": one batch of segments is punctuated and corrected
// by the configured chat-completions model with the lexicon pack (glossary terms and stable
// correction rules) as the grounds for every change; only the grounded changes come back,
// as proposals with their evidence. Nothing is stored.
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

namespace kerno::llm::stage_b_proofread_cmd {

using segment_ops::RefineSegmentItem;
using types::PostprocessCancelState;

using PostprocessStageBProofreadRequest = segment_ops::SegmentWindowRequest;

// {"ops", "items", "warnings", "droppedOps", "dropStats", "rationale" (when given),
// "packMeta", "provider", "latencyMs"}; items follow the input segments' order.
std::expected<Json, std::string> postprocess_stage_b_proofread(base::AppHandle& app, const DbState& state,
                                                               PostprocessCancelState& cancel_state,
                                                               const PostprocessStageBProofreadRequest& req);

// The same through the given clients (tests route them to fakes).
std::expected<Json, std::string> run_stage_b_proofread(base::AppHandle& app, const DbState& state,
                                                       PostprocessCancelState& cancel_state,
                                                       const PostprocessStageBProofreadRequest& req,
                                                       const http::PostprocessClients& clients);

}  // namespace kerno::llm::stage_b_proofread_cmd
