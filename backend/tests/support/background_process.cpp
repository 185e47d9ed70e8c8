/*
 * Runs a child process, hands its output to a test line by line, and stops it within a bounded
 * time. Bytes read from the child gather in buffer_ until a newline completes a line. Stopping
 * stores the exit status, so the destructor can stop it again after an explicit call without
 * waiting on a pid already reaped.
 */
#include "support/background_process.hpp"

#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kerno::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::optional<std::string>>& env) {
  SpawnedChild child = spawn_child(argv, env, false);
  pid_ = child.pid;
  out_fd_ = child.out_fd;
}

BackgroundProcess::~BackgroundProcess() {
  terminate();
  if (out_fd_ >= 0) close(out_fd_);
}

std::optional<std::string> BackgroundProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The buffer is searched before waiting: when "a\nb\n" arrives in one read, the next call
  // returns "b" without polling.
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above ends the
    // wait.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

int BackgroundProcess::terminate() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // Allows 100 checks 50 ms apart, about five seconds, before SIGKILL, which a process cannot
  // catch or ignore.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by signal is reported the way shells do it: SIGTERM, number 15, gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *status_;
    }
    usleep(50'000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  status_ = 128 + SIGKILL;
  return *status_;
}

}  // namespace kerno::testing
