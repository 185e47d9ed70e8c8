#pragma once
// Cancelling a running transcription by the request id its caller gave it. An id in the
// map belongs to a running, not cancelled, run; a missing id is cancelled (or finished).
#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kerno::project::transcribe_cancel_cmd {

inline constexpr const char* kMissingRequestId = "缺少转写请求 id。";
inline constexpr const char* kCancelled = "转写已取消";

using AbortFlag = std::shared_ptr<std::atomic<bool>>;

class TranscribeCancelState {
 public:
  // Registers a fresh flag under `id`; an earlier run under the same id is cancelled.
  AbortFlag register_request(const std::string& id);
  // Removes `id` and raises its flag; false when nothing runs under it.
  bool cancel(const std::string& id);
  // Removes `id` when it still maps to `flag`.
  void unregister(const std::string& id, const AbortFlag& flag);
  bool is_registered(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, AbortFlag> map_;
};

// What a run hands to the steps that may be cancelled: no state means not cancellable.
struct CancelContext {
  TranscribeCancelState* state = nullptr;
  std::string request_id;
  AbortFlag flag;

  // True once the run was cancelled.
  bool cancelled() const { return flag && flag->load(); }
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

}  // namespace kerno::project::transcribe_cancel_cmd
