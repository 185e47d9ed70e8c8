#pragma once
// Cancelling a running transcription by the request id its caller gave it.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "utils/cancel_registry.hpp"

namespace kerno::transcription::cancel_cmd {

inline constexpr const char* kMissingRequestId = "缺少转写请求 id。";
inline constexpr const char* kCancelled = "转写已取消";

using AbortFlag = utils::AbortFlag;

struct TranscribeCancelState : utils::CancelRegistry {};

// What a run hands to the steps that may be cancelled: no state means not cancellable.
struct CancelContext {
  TranscribeCancelState* state = nullptr;
  std::string request_id;
  AbortFlag flag;

  // True once the run was cancelled.
  bool cancelled() const { return flag && flag->load(); }
  // An HTTP request's abort check: true once cancelled; empty when nothing can cancel the run.
  std::function<bool()> abort_probe() const {
    if (!flag) return {};
    return [f = flag] { return f->load(); };
  }
};

// Fails with "转写已取消" once the run's flag is raised: by a cancel, or by a newer run
// under the same id (the only ways its id leaves the map while it runs).
std::expected<void, std::string> ensure_transcribe_not_cancelled(const CancelContext& context);

// Registration of one run for its lifetime; none for a blank id.
class CancelRegistration {
 public:
  CancelRegistration(TranscribeCancelState& state, const std::optional<std::string>& request_id);
  ~CancelRegistration();
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  const CancelContext& context() const { return context_; }

 private:
  CancelContext context_;
};

// Command "project_cancel_transcribe".
std::expected<bool, std::string> project_cancel_transcribe(TranscribeCancelState& state,
                                                           const std::string& request_id);

}  // namespace kerno::transcription::cancel_cmd
