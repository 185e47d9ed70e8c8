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

#include "engine/cuda_install/types.hpp"

namespace kerno::engine::runtime::installer::types {

// Phases: "idle", "downloading", "installing", "verifying" (the busy ones), "installed",
// "cancelled", "error". Every write replaces all six fields. The record and its wire form
// are the CUDA installer's.
using LocalRuntimeInstallProgress = cuda_install::types::AsrCudaInstallProgress;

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
