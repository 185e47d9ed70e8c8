/*
 * Gives tests temporary folders, child processes with a controlled environment, and small file and
 * polling helpers. An invocation adds its default variables, then run_process spawns the child
 * through spawn_child, drains both pipes until they close, and only then reaps it. The measured
 * variant puts a timing program in front and reads the peak memory back from a file.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "kerno_test_paths.hpp"
#include "utils/text.hpp"

extern char** environ;

namespace kerno::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kerno-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern must be a writable string and holds
  // the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    // Splits at the first '=' so that a value may contain more of them: A=b=c gives A and b=c.
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) merged[k] = *v;
    else merged.erase(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

SpawnedChild spawn_child(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env, bool capture_err) {
  // All strings and pointer arrays are built before the fork, since allocating in the child could
  // deadlock on a lock held by another thread. The vectors own the text and must outlive the
  // pointers into them.
  std::vector<std::string> env_strings = environment_with(env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argvp;
  for (auto& s : args) argvp.push_back(s.data());
  argvp.push_back(nullptr);

  int out_pipe[2], err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the started program, and out of others spawned at
  // the same time. The copies dup2 makes on 0, 1 and 2 lack the flag and survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || (capture_err && pipe2(err_pipe, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  // fork and exec rather than posix_spawn, to set a parent-death signal in between: whatever
  // a test starts (a program, an engine) ends with the test process, even when it crashes or
  // is killed. Only async-signal-safe calls run in the child.
  const pid_t pid = fork();
  if (pid == 0) {
    // The parent may have died before prctl took effect, in which case no signal would ever come;
    // a changed parent id reveals that.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (dup2(null_fd, 0) < 0 || dup2(out_pipe[1], 1) < 0 || (capture_err && dup2(err_pipe[1], 2) < 0)) _exit(127);
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  // Saved at once because the close calls below may overwrite errno.
  const int fork_errno = errno;
  close(null_fd);
  // The parent must drop its write ends, or reading would never reach end of file after the child
  // exits.
  close(out_pipe[1]);
  if (capture_err) close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    if (capture_err) close(err_pipe[0]);
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(fork_errno));
  }
  return SpawnedChild{pid, out_pipe[0], err_pipe[0]};
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env) {
  SpawnedChild child = spawn_child(argv, env, true);
  ProcessResult result;
  // Both pipes are watched together: reading one to its end first could block forever while the
  // child waits on the other, full one.
  pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) sinks[i]->append(buf, static_cast<std::size_t>(n));
      else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop again.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  // Follows the shell convention for signals: a child killed by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult invoke(const fs::path& data_home, const std::string& command, const std::optional<std::string>& json,
                     std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> argv = {KERNO_BINARY, "--invoke", command};
  if (json) argv.push_back(*json);
  // try_emplace leaves a caller's own entry alone, including a null one, which removes the
  // variable instead of setting the default.
  env.try_emplace("XDG_DATA_HOME", data_home.string());
  env.try_emplace("KERNO_SKIP_BUNDLED_ASR", "1");
  return run_process(argv, env);
}

ProcessResult invoke_measured(const fs::path& data_home, const std::string& command, const std::string& json,
                              std::map<std::string, std::optional<std::string>> env) {
  const fs::path peak_file = data_home / ("peak-" + command + ".txt");
  env.try_emplace("XDG_DATA_HOME", data_home.string());
  env.try_emplace("KERNO_SKIP_BUNDLED_ASR", "1");
  ProcessResult result = run_process(
      {"/usr/bin/time", "-q", "-f", "%M", "-o", peak_file.string(), KERNO_BINARY, "--invoke", command, json}, env);
  // The %M format writes the peak in KiB. A missing or empty file reads as an empty string and
  // gives 0.
  result.peak_resident_kib = std::atol(read_file(peak_file).c_str());
  return result;
}

fs::path data_root_for(const fs::path& data_home) { return data_home / "studio.halvenmoor.kerno"; }

std::string percent_encode(std::string_view s) { return utils::text::percent_encode(s); }

// The condition is tested before the deadline, so it runs at least once even with a zero timeout,
// and once more after the last sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace kerno::testing
