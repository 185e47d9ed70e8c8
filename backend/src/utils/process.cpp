/*
 * Starts child processes, gathers their output and makes sure they are reaped. Captured children
 * go through posix_spawnp with two pipes: one loop drains both pipes, a second waits for the exit,
 * and both give up at the same deadline by killing the child. Uncaptured children are handed to
 * the caller as a bare pid, and those that must die with the parent are forked by hand on one
 * permanent thread. Ownership is tracked by values of -1 in the pid and descriptors, so closing or
 * killing twice does nothing.
 */
#include "utils/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace kerno::utils::process {

namespace {

using Clock = std::chrono::steady_clock;

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {false, WTERMSIG(status)};
  // Neither an exit nor a signal: the defaults stand, not exited and code -1.
  return {};
}

int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Capped at a minute so that the count fits the int that poll takes. Callers loop and look at
  // the clock again, so a longer deadline is just waited for in several rounds.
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
  // The pointers refer into the strings of `items`, which must stay alive and unchanged until the
  // spawn or exec is done.
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

// Runs tasks on one thread that lives as long as the process. A parent-death signal is
// tied to the thread that forked the child, so children that must not outlive the
// process are forked there, never on a pool thread that might end first.
class ForkThread {
 public:
  static ForkThread& instance() {
    static ForkThread* thread = new ForkThread();  // never destroyed: it runs until exit
    return *thread;
  }
  template <class Fn>
  auto run(Fn fn) -> decltype(fn()) {
    // The task lives on this stack frame and is queued by reference, which holds because the
    // caller blocks on the result until it has run. For the same reason a task must not call run()
    // itself: the only thread would wait for its own queue.
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  ForkThread() {
    std::thread([this] {
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return !tasks_.empty(); });
          next = std::move(tasks_.front());
          tasks_.pop_front();
        }
        // Runs with the mutex released, so other threads can queue work meanwhile.
        next();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// fork and exec with a parent-death signal set in between (posix_spawn cannot set it).
// Only async-signal-safe calls run in the child.
std::expected<pid_t, std::string> fork_exec_dying_with_parent(const std::vector<std::string>& argv,
                                                              const SpawnOptions& options) {
  // Everything that allocates is prepared before the fork: in the child, another thread's copy of
  // the heap lock may be held for good.
  std::vector<char*> args = to_pointers(argv);
  std::vector<char*> envp;
  if (options.env) envp = to_pointers(*options.env);
  char** env = options.env ? envp.data() : environ;
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Both ends close on exec, so a successful exec shows up as end of file and a failed one as an
  // int.
  int report[2];  // the child writes its errno here when it cannot exec
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(null_fd);
    return std::unexpected(std::string(std::strerror(e)));
  }
  const int out_fd = options.output_fd >= 0 ? options.output_fd : null_fd;
  const int err_fd = options.error_fd >= 0 ? options.error_fd : out_fd;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto fail = [&](int e) {
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    // A parent that died before prctl took effect would never trigger the signal; the changed
    // parent pid reveals that case.
    if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    if (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail(errno);
    // The signal mask and ignored signals survive exec, so the program would otherwise inherit
    // this thread's blocked signals and an ignored SIGPIPE.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Everything else closes on exec; the report pipe too, which tells the parent it worked.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) fail(errno);
    ::execve(args[0], args.data(), env);
    fail(errno);
  }
  // Saved before the closes below, which may overwrite errno.
  const int fork_errno = errno;
  ::close(report[1]);
  ::close(null_fd);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(std::string(std::strerror(fork_errno)));
  }
  int child_errno = 0;
  ssize_t got;
  // Blocks until the child has executed the program or failed. The parent's own write end had to
  // be closed first, or end of file would never come.
  while ((got = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    // The caller gets an error and no pid, so the failed child is reaped here.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(std::string(std::strerror(child_errno)));
  }
  return pid;
}

}  // namespace

std::expected<Child, std::string> Child::spawn(const std::vector<std::string>& argv,
                                               const std::optional<std::filesystem::path>& cwd,
                                               const std::optional<std::vector<std::string>>& env) {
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
  // File actions run in the order added: closing from 3 upwards must follow the dup2 calls, whose
  // source descriptors it closes.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // Takes effect before the exec, so a relative argv[0] containing a slash is resolved from `cwd`.
  if (cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str());
  // Its own process group, so that a kill reaches whatever the child started.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args = to_pointers(argv);
  std::vector<char*> env_pointers = env ? to_pointers(*env) : std::vector<char*>{};
  pid_t pid = -1;
  // The error number is returned, not left in errno. The parent's write ends are closed right
  // after, since collect() would otherwise never see the pipes end.
  int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), env ? env_pointers.data() : environ);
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
    // The child held so far is killed and reaped before its pid is overwritten.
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

std::optional<Captured> Child::collect(Clock::time_point deadline, const std::function<bool()>& should_stop) {
  constexpr int kStopCheckMs = 250;
  // With a stop callback, each wait is cut to 250 ms so that it is asked regularly; without one,
  // poll sleeps towards the deadline.
  auto wait_ms = [&] { return should_stop ? std::min(millis_until(deadline), kStopCheckMs) : millis_until(deadline); };
  auto give_up = [&] {
    // True means the child has been killed and its pipes closed, so the caller must return at
    // once.
    if (Clock::now() < deadline && !(should_stop && should_stop())) return false;
    kill_and_reap();
    return true;
  };
  Captured captured;
  std::string* sinks[2] = {&captured.out, &captured.err};
  int* fds[2] = {&out_fd_, &err_fd_};
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd polled[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int n = ::poll(polled, 2, wait_ms());
    if (n < 0 && errno != EINTR) break;
    // Asked after each poll, even when data is ready, so a child that writes without pause cannot
    // outlast the deadline.
    if (give_up()) return std::nullopt;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll ignores a negative descriptor and leaves its revents at 0, so a closed pipe is
      // skipped. A hang-up still leads to a read, because buffered output may remain; only a read
      // of 0 or a real error closes the pipe.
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
    // The status cannot be had, for instance because the child was already reaped elsewhere. The
    // output is still returned, with the default status, which does not count as success.
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return captured;
    }
    if (give_up()) return std::nullopt;
    // Naps of 10 ms at most, shorter when the deadline is nearer.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, millis_until(deadline))));
  }
}

void Child::kill_and_reap(std::chrono::milliseconds grace) {
  close_pipes();
  if (pid_ <= 0) return;
  pid_t pid = pid_;
  // Cleared before the signals go out, so a later call or the destructor cannot signal a pid that
  // the system has since reused. The negative pid below addresses the group, whose id equals the
  // child's pid because spawn() made it the leader.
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
  // Fixed before the spawn, so the time spent starting the child counts towards the timeout.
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
  if (options.die_with_parent)
    return ForkThread::instance().run([&] { return fork_exec_dying_with_parent(argv, options); });
  // No process group is set here, unlike in Child::spawn, so the child stays in the caller's
  // group.
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.output_fd >= 0)
    posix_spawn_file_actions_adddup2(&setup.actions, options.output_fd, 1);
  else
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  // Standard error takes its own descriptor first, then the one given for output, then /dev/null.
  if (options.error_fd >= 0)
    posix_spawn_file_actions_adddup2(&setup.actions, options.error_fd, 2);
  else if (options.output_fd >= 0)
    posix_spawn_file_actions_adddup2(&setup.actions, options.output_fd, 2);
  else
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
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
    // The child is reaped by this call, so its pid must not be asked about again.
    if (r == pid) return std::optional<ExitStatus>(decode_status(status));
    if (r == 0) return std::optional<ExitStatus>();
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.exited) return "exit status: " + std::to_string(status.code);
  std::string text = "signal: " + std::to_string(status.code);
  // The abbreviation comes without its prefix and is null for an unknown number: 15 gives "signal:
  // 15 (SIGTERM)", an unknown one just the number.
  if (const char* abbrev = ::sigabbrev_np(status.code)) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

}  // namespace utils::process
