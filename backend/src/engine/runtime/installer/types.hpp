#pragma once
// The runtime installer's managed state: the progress record every installer job writes
// and the diagnosis copies, and the cancel flag shared with the running job.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::engine::runtime::installer::types {

// Phases: "idle", "downloading", "installing", "verifying" (the busy ones), "installed",
// "cancelled", "error". Every write replaces all six fields; the CUDA installer's progress is
// this record too. Sent with the keys in this order, absent values as null.
struct LocalRuntimeInstallProgress {
  std::string phase = "idle";
  std::string message;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> version;
  std::optional<std::string> error;
};
void to_json(Json& j, const LocalRuntimeInstallProgress& p);

// True for "downloading", "installing" and "verifying".
bool is_busy_phase(std::string_view phase);

// One mutex over the progress and the cancel flag, held briefly, never across I/O.
struct LocalRuntimeInstallerState {
  std::mutex mutex;
  LocalRuntimeInstallProgress progress;
  std::shared_ptr<std::atomic<bool>> cancel;  // present while a job runs
  // Tests only: runs on the job's thread right after a settled phase is published, without
  // the mutex; it sees what a reader of the settled progress would see at that moment.
  std::function<void()> on_settled;
};

}  // namespace kerno::engine::runtime::installer::types
