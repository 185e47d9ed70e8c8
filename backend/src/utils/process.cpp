#include "utils/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kerno::utils::process {

namespace {

using Clock = std::chrono::steady_clock;

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {false, WTERMSIG(status)};
  return {};
}

int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The spawn's file actions and attributes, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// NULL-terminated pointers into `items`, as the exec family takes them.
std::vector<char*> to_pointers(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<Child, std::string> Child::spawn(const std::vector<std::string>& argv,
                                               const std::optional<std::filesystem::path>& cwd) {
  if (argv.empty()) return std::unexpected(std::string(std::strerror(EINVAL)));
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str());
  // Its own process group, so that a kill reaches whatever the child started.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args = to_pointers(argv);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  return Child(pid, out_pipe[0], err_pipe[0]);
}

Child::Child(Child&& o) noexcept : pid_(o.pid_), out_fd_(o.out_fd_), err_fd_(o.err_fd_) {
  o.pid_ = -1;
  o.out_fd_ = -1;
  o.err_fd_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    kill_and_reap();
    pid_ = o.pid_;
    out_fd_ = o.out_fd_;
    err_fd_ = o.err_fd_;
    o.pid_ = -1;
    o.out_fd_ = -1;
    o.err_fd_ = -1;
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

void Child::close_pipes() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

std::optional<Captured> Child::collect(Clock::time_point deadline) {
  Captured captured;
  std::string* sinks[2] = {&captured.out, &captured.err};
  int* fds[2] = {&out_fd_, &err_fd_};
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd polled[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int n = ::poll(polled, 2, millis_until(deadline));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) {
      if (Clock::now() >= deadline) {
        kill_and_reap();
        return std::nullopt;
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = ::read(polled[i].fd, buf, sizeof buf);
      if (got > 0) sinks[i]->append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) close_fd(*fds[i]);
    }
  }
  close_pipes();
  // The pipes are closed; the child may still be on its way out.
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      captured.status = decode_status(status);
      return captured;
    }
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return captured;
    }
    if (Clock::now() >= deadline) {
      kill_and_reap();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, millis_until(deadline))));
  }
}

void Child::kill_and_reap(std::chrono::milliseconds grace) {
  close_pipes();
  if (pid_ <= 0) return;
  pid_t pid = pid_;
  pid_ = -1;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  auto until = Clock::now() + grace;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reap_in_background(pid);
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::expected<Captured, std::string> run_captured(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto child = Child::spawn(argv);
  if (!child) return std::unexpected(child.error());
  auto captured = child->collect(deadline);
  if (!captured) return std::unexpected(std::string("timed out"));
  return std::move(*captured);
}

std::expected<pid_t, std::string> spawn_without_capture(const std::vector<std::string>& argv,
                                                        const SpawnOptions& options) {
  if (argv.empty()) return std::unexpected(std::string(std::strerror(EINVAL)));
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, options.output_fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, options.output_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());

  std::vector<char*> args = to_pointers(argv);
  std::vector<char*> envp;
  if (options.env) envp = to_pointers(*options.env);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                         options.env ? envp.data() : environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

std::expected<std::optional<ExitStatus>, std::string> try_wait_pid(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return std::optional<ExitStatus>(decode_status(status));
    if (r == 0) return std::optional<ExitStatus>();
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.exited) return "exit status: " + std::to_string(status.code);
  std::string text = "signal: " + std::to_string(status.code);
  if (const char* abbrev = ::sigabbrev_np(status.code)) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

}  // namespace kerno::utils::process
