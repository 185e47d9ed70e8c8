#pragma once
// Child processes started from an argv vector (posix_spawnp, never a shell), with their
// output captured and a deadline after which the child is killed and reaped.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kerno::utils::process {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // through exit(), not a signal
  int code = -1;        // the exit code, or the signal number
  bool success() const { return exited && code == 0; }
};

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// A running child in a process group of its own, standard input on /dev/null and
// standard output and error on pipes. Dropping it kills and reaps the child.
class Child {
 public:
  // argv[0] is a path, or a bare name looked up on PATH; `cwd` is the child's working
  // directory (the caller's when unset); `env` its KEY=VALUE environment (the caller's when
  // unset). Fails with the system's text.
  static std::expected<Child, std::string> spawn(const std::vector<std::string>& argv,
                                                 const std::optional<std::filesystem::path>& cwd = std::nullopt,
                                                 const std::optional<std::vector<std::string>>& env = std::nullopt);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Reads both pipes until they close and waits for the child, all before `deadline`.
  // None when the deadline passed first, or when `should_stop` (asked at least every
  // 250 ms) said so; the child is then killed and reaped.
  std::optional<Captured> collect(std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()>& should_stop = {});

  // SIGKILL to the child's process group, then reap it. A child that does not go
  // within `grace` (stuck in the kernel) is reaped by a detached thread.
  void kill_and_reap(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

 private:
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  void close_pipes();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Spawns `argv` and collects it within `timeout`. Fails with the spawn error text, or
// "timed out" when the deadline passed (the child is gone by then).
std::expected<Captured, std::string> run_captured(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds timeout);

// ---- Children without captured output ----

struct SpawnOptions {
  std::optional<std::filesystem::path> cwd{};   // working directory; the caller's when unset
  std::optional<std::vector<std::string>> env{};  // KEY=VALUE entries; the caller's environment when unset
  int output_fd = -1;  // standard output and error go here; /dev/null when -1
  int error_fd = -1;   // standard error goes here instead, when set
  // The child gets SIGKILL when this process ends, however it ends.
  bool die_with_parent = false;
};

// Starts `argv[0]` (a path, not looked up on PATH) with standard input on /dev/null and
// no pipes. The child is the caller's to reap. Fails with the system's text.
std::expected<pid_t, std::string> spawn_without_capture(const std::vector<std::string>& argv,
                                                        const SpawnOptions& options);

// Waits for the child `pid` on a detached thread, so that it never lingers as a zombie.
void reap_in_background(pid_t pid);

// Non-blocking status check of a child: its status once it has ended (it is reaped
// then), none while it runs, the system's text when the status cannot be read.
std::expected<std::optional<ExitStatus>, std::string> try_wait_pid(pid_t pid);

// "exit status: 3" or "signal: 9 (SIGKILL)".
std::string exit_status_text(const ExitStatus& status);

}  // namespace utils::process
