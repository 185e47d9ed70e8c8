#pragma once
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "utils/process.hpp"

namespace kerno::engine {

// A launched engine process: its id, a non-blocking exit check, a kill and a wait. Its
// standard streams are discarded, so there is nothing to drain. A child still running
// when the handle goes away is killed and reaped.
class SidecarChild {
 public:
  explicit SidecarChild(pid_t pid) : pid_(pid) {}
  SidecarChild(SidecarChild&& other) noexcept;
  SidecarChild& operator=(SidecarChild&& other) noexcept;
  SidecarChild(const SidecarChild&) = delete;
  SidecarChild& operator=(const SidecarChild&) = delete;
  ~SidecarChild();

  pid_t pid() const { return pid_; }

  // The exit status once the child has ended, none while it runs, or why it cannot be read.
  std::expected<std::optional<utils::process::ExitStatus>, std::string> try_wait();
  // Forced termination; nothing once the child has been reaped.
  void kill();
  // Polls the exit status every 50 ms until the child has ended, the check fails or
  // `limit` has passed; a child still there then is left to a background reaper.
  void reap_within(std::chrono::milliseconds limit);
  // kill() followed by reap_within(5 s).
  void kill_and_reap();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The engine child process this application launched (the child slot), if any.
struct AsrSidecarState {
  std::mutex mutex;
  std::optional<SidecarChild> child;
};

}  // namespace kerno::engine
