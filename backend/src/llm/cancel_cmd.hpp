#pragma once
// Cancelling a running LLM operation by the request id the front end gave it. One map
// serves every operation; the label only shapes the messages.
#include <expected>
#include <string>
#include <string_view>

#include "llm/types.hpp"
#include "utils/json.hpp"

namespace kerno::llm::cancel_cmd {

using types::PostprocessCancelState;

// The "req" of both cancel commands: {"request_id"}, snake_case only.
struct PostprocessCancelAutoPunctuateRequest {
  std::string request_id;
  static std::expected<PostprocessCancelAutoPunctuateRequest, std::string> from_json(const Json& j);
};

// True when an operation ran under the trimmed id and was aborted; "缺少{label}请求 id。"
// for a blank id.
std::expected<bool, std::string> postprocess_cancel_by_request_id(PostprocessCancelState& state,
                                                                  std::string_view request_id, std::string_view label);

// Commands "postprocess_cancel_auto_punctuate" and "postprocess_cancel_export_polish".
std::expected<bool, std::string> postprocess_cancel_auto_punctuate(PostprocessCancelState& state,
                                                                   const PostprocessCancelAutoPunctuateRequest& req);
std::expected<bool, std::string> postprocess_cancel_export_polish(PostprocessCancelState& state,
                                                                  const PostprocessCancelAutoPunctuateRequest& req);

}  // namespace kerno::llm::cancel_cmd
