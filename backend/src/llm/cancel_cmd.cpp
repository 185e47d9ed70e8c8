/*
 * Aborts a running LLM operation by its request id. Both commands decode the same request type and
 * pass through one shared function, which differs for them only in the label of its error message.
 */
#include "llm/cancel_cmd.hpp"

#include <fmt/format.h>

#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::llm::cancel_cmd {

namespace {

namespace rd = utils::record_decode;
using Request = PostprocessCancelAutoPunctuateRequest;

constexpr rd::Field<Request> kFields[] = {
    {"request_id", nullptr, rd::read_member<&Request::request_id>, true},
};

}  // namespace

std::expected<Request, std::string> Request::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "PostprocessCancelAutoPunctuateRequest");
}

// A blank id is an error, while an id the state does not cancel is an ordinary false. Trimming
// matches what the auto-punctuate run does before it registers its id.
std::expected<bool, std::string> postprocess_cancel_by_request_id(PostprocessCancelState& state,
                                                                  std::string_view request_id, std::string_view label) {
  const std::string id = utils::text::trim(request_id);
  if (id.empty()) return std::unexpected(fmt::format("缺少{}请求 id。", label));
  return state.cancel(id);
}

std::expected<bool, std::string> postprocess_cancel_auto_punctuate(PostprocessCancelState& state, const Request& req) {
  return postprocess_cancel_by_request_id(state, req.request_id, "自动标点");
}

// Searches the same state as the command above, so the id alone decides which operation is
// aborted.
std::expected<bool, std::string> postprocess_cancel_export_polish(PostprocessCancelState& state, const Request& req) {
  return postprocess_cancel_by_request_id(state, req.request_id, "导出润色");
}

}  // namespace kerno::llm::cancel_cmd
