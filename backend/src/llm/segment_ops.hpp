#pragma once
// Structural edits an LLM may propose for a window of segments (change a text, merge
// neighbours, split one), the checker every proposal passes before anyone sees it, and the
// digging of a JSON object or array out of a model's free-form answer, which every LLM
// operation that expects JSON shares.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/config.hpp"
#include "utils/json.hpp"

namespace kerno::llm::segment_ops {

// One segment handed to the model: {"uid", "startSec", "endSec", "text"}, all required.
struct RefineSegmentItem {
  std::string uid;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;
  static std::expected<RefineSegmentItem, std::string> from_json(const Json& j);
};

// The request of an operation over a window of segments (refinement, stage B):
// {"task", "requestId", "segments", "runtime"}, camelCase only.
struct SegmentWindowRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::vector<RefineSegmentItem> segments;
  std::optional<config::PostprocessRuntimeBridge> runtime;  // none: the environment
  static std::expected<SegmentWindowRequest, std::string> from_json(const Json& j);
};

struct SegmentRefineOp {
  enum class Kind { UpdateText, Merge, Split };
  Kind kind = Kind::UpdateText;
  std::string uid;                // update_text, split
  std::string text;               // update_text
  std::vector<std::string> uids;  // merge
  double at_sec = 0;              // split
  std::string left_text;          // split
  std::string right_text;         // split

  static SegmentRefineOp update_text(std::string uid, std::string text);
  // None for an unknown or missing "op", a missing field or a wrong type.
  static std::optional<SegmentRefineOp> read(const Json& j);
};
// {"op", then the kind's fields in order}.
void to_json(Json& j, const SegmentRefineOp& op);

struct SegmentRefineLlmPayload {
  std::vector<SegmentRefineOp> ops;
  std::optional<std::string> rationale;
};

// The first balanced {...} or [...] (brackets inside strings do not count), or none.
std::optional<std::string> extract_balanced_json_object(std::string_view text);
std::optional<std::string> extract_balanced_json_array(std::string_view text);

// Without <think> and <redacted_reasoning> blocks, trimmed.
std::string strip_llm_reasoning_wrappers(std::string_view text);

// The answer's JSON object text: a fenced block first, else the first balanced object.
std::expected<std::string, std::string> extract_json_object_from_llm_content(std::string_view content);

// Unreadable elements of "ops" are dropped; a missing "ops" is an empty list.
std::expected<SegmentRefineLlmPayload, std::string> parse_refine_ops_json_lenient(std::string_view content);

// The first broken rule's message, or nothing when every op fits the segments.
std::expected<void, std::string> validate_refine_ops(const std::vector<RefineSegmentItem>& segments,
                                                     const std::vector<SegmentRefineOp>& ops);

// "- uid={} [{:.3},{:.3}] {}" with the trimmed uid and text.
std::string format_segment_prompt_line(const RefineSegmentItem& segment);

// True when some segment's uid or text is blank after trimming.
bool any_segment_blank(const std::vector<RefineSegmentItem>& segments);

}  // namespace kerno::llm::segment_ops
