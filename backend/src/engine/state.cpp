/*
 * Owns one launched engine process and keeps its id from being signalled after it has been reaped.
 * A signal is sent only while pid_ is positive and reaped_ is false, and a move leaves the source
 * with neither condition met. The class has no lock of its own.
 */
#include "engine/state.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "utils/process.hpp"

namespace kerno::engine {

SidecarChild::SidecarChild(SidecarChild&& other) noexcept : pid_(other.pid_), reaped_(other.reaped_) {
  other.pid_ = -1;
  other.reaped_ = true;
}

SidecarChild& SidecarChild::operator=(SidecarChild&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before its id is overwritten, which can block for about five
    // seconds.
    if (pid_ > 0 && !reaped_) kill_and_reap();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
    other.reaped_ = true;
  }
  return *this;
}

SidecarChild::~SidecarChild() {
  if (pid_ > 0 && !reaped_) kill_and_reap();
}

std::expected<std::optional<utils::process::ExitStatus>, std::string> SidecarChild::try_wait() {
  if (pid_ <= 0) return std::unexpected(std::string("no child process"));
  auto status = utils::process::try_wait_pid(pid_);
  // An unreadable status (ECHILD) means the id is no longer ours to signal either.
  if (!status || *status) reaped_ = true;
  return status;
}

void SidecarChild::kill() {
  // Until it is reaped the id cannot belong to another process.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

void SidecarChild::reap_within(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto status = try_wait();
    if (!status || *status) return;
    // Tested after the status, so even a zero limit gets one check.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // From here the background reaper may free the id at any moment, so this handle must no longer
  // signal it.
  reaped_ = true;
  utils::process::reap_in_background(pid_);
}

void SidecarChild::kill_and_reap() {
  kill();
  reap_within(std::chrono::seconds(5));
}

}  // namespace kerno::engine
