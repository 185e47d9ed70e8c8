/*
 * Ties a run's cancel flag to its trimmed request id for as long as the registration lives, and
 * passes cancel requests for that id to the shared registry.
 */
#include "transcription/cancel_cmd.hpp"

#include <utility>

#include "utils/text.hpp"

namespace kerno::transcription::cancel_cmd {

std::expected<void, std::string> ensure_transcribe_not_cancelled(const CancelContext& context) {
  if (context.cancelled()) return std::unexpected(std::string(kCancelled));
  return {};
}

CancelRegistration::CancelRegistration(TranscribeCancelState& state, const std::optional<std::string>& request_id) {
  std::string id = request_id ? utils::text::trim(*request_id) : std::string();
  // Leaves the context without state or flag, so the run cannot be cancelled and the destructor
  // has nothing to unregister.
  if (id.empty()) return;
  context_.flag = state.register_request(id);
  context_.state = &state;
  context_.request_id = std::move(id);
}

CancelRegistration::~CancelRegistration() {
  // The flag goes along with the id, because a newer run may have registered under the same id.
  if (context_.state) context_.state->unregister(context_.request_id, context_.flag);
}

std::expected<bool, std::string> project_cancel_transcribe(TranscribeCancelState& state,
                                                           const std::string& request_id) {
  std::string id = utils::text::trim(request_id);
  if (id.empty()) return std::unexpected(std::string(kMissingRequestId));
  return state.cancel(id);
}

}  // namespace kerno::transcription::cancel_cmd
