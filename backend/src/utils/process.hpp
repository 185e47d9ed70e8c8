#pragma once
// Child processes started from an argv vector (posix_spawnp, never a shell), with their
// output captured and a deadline after which the child is killed and reaped.
#include <sys/types.h>

#include <chrono>
#include <expected>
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
  // argv[0] is a path, or a bare name looked up on PATH. Fails with the system's text.
  static std::expected<Child, std::string> spawn(const std::vector<std::string>& argv);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Reads both pipes until they close and waits for the child, all before `deadline`.
  // None when the deadline passed first; the child is then killed and reaped.
  std::optional<Captured> collect(std::chrono::steady_clock::time_point deadline);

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

}  // namespace kerno::utils::process
