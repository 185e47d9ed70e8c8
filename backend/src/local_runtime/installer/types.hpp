#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kerno::local_runtime::installer::types {

// Progress of one download-and-install run.
struct InstallProgress {
  std::string phase = "idle";
  std::string message;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> version;
  std::optional<std::string> error;
};

struct InstallerState {
  std::mutex mutex;
  InstallProgress progress;
  std::shared_ptr<std::atomic<bool>> cancel;  // set while a run can be cancelled
};

struct LocalRuntimeInstallerState : InstallerState {};

}  // namespace kerno::local_runtime::installer::types
