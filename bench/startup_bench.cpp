// Start-up of each entry point against an anchor timed alternately in the same run:
// `kerno --invoke app_version` and `kerno --help` against a plain program that links only
// SQLite and opens the same database (startup_anchor_sqlite), and the window's start to its
// welcome content against a minimal GTK + WebKitGTK window (startup_anchor_window) on the
// same Xvfb screen. Every process is timed from its spawn to its signal.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "ab_timer.hpp"
#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::testing::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;
using Clock = std::chrono::steady_clock;

const std::string kAnchors = KERNO_BENCH_ANCHOR_DIR;

// The program measured: the one built beside this benchmark, or KERNO_BENCH_PROGRAM (to
// measure another build, say the one before a change, in the same way).
const std::string& program() {
  static const std::string path = std::getenv("KERNO_BENCH_PROGRAM") ? std::getenv("KERNO_BENCH_PROGRAM") : KERNO_BINARY;
  return path;
}

// A data root that has been started once, so that each timed start finds its database.
struct PreparedHome {
  TempDir home;
  fs::path database;
  PreparedHome() {
    auto r = kerno::testing::invoke(home.path(), "app_version");
    if (r.exit_code != 0) throw std::runtime_error("kerno --invoke failed: " + r.err);
    database = kerno::testing::data_root_for(home.path()) / "kerno.sqlite3";
  }
};

void run_checked(benchmark::State& st, const std::vector<std::string>& argv, const Env& env) {
  auto r = kerno::testing::run_process(argv, env);
  if (r.exit_code != 0) st.SkipWithError(fmt::format("{} exited {}: {}", argv[0], r.exit_code, r.err).c_str());
}

void BM_InvokeAppVersion(benchmark::State& st) {
  PreparedHome prepared;
  const Env env{{"XDG_DATA_HOME", prepared.home.path().string()}, {"KERNO_SKIP_BUNDLED_ASR", std::nullopt}};
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st)
    timer.iteration(
        st, [&] { run_checked(st, {kAnchors + "/startup_anchor_sqlite", prepared.database.string()}, env); },
        [&] { run_checked(st, {program(), "--invoke", "app_version"}, env); });
  timer.report(st);
}
BENCHMARK(BM_InvokeAppVersion)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Help(benchmark::State& st) {
  PreparedHome prepared;
  const Env env{{"XDG_DATA_HOME", prepared.home.path().string()}};
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st)
    timer.iteration(
        st, [&] { run_checked(st, {kAnchors + "/startup_anchor_sqlite", prepared.database.string()}, env); },
        [&] { run_checked(st, {program(), "--help"}, env); });
  timer.report(st);
}
BENCHMARK(BM_Help)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

// An X server of its own for the window benchmark, stopped with it.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool file_holds(const fs::path& file, const std::string& text) {
  return kerno::testing::read_file(file).find(text) != std::string::npos;
}

// Starts `argv`, waits until `signal_file` holds `signal` (at most 120 s), then stops the
// process with SIGTERM outside the timing. Returns the seconds from spawn to signal.
double seconds_to_signal(const std::vector<std::string>& argv, const Env& env, const fs::path& signal_file,
                         const std::string& signal) {
  const auto start = Clock::now();
  auto child = kerno::testing::spawn_child(argv, env, false);
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(120)) {
    if (file_holds(signal_file, signal)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      close(child.out_fd);
      throw std::runtime_error(argv[0] + " ended before its signal");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.out_fd);
  if (seconds < 0) throw std::runtime_error(argv[0] + " gave no signal within 120 s");
  return seconds;
}

// The same probe as the anchor's: the welcome greeting laid out, two frames later a line.
constexpr const char* kWelcomeProbe = R"((function wait() {
  if (document.querySelector(".welcome-greeting") && window.__KERNO_IPC__) {
    requestAnimationFrame(() => requestAnimationFrame(() => window.__KERNO_IPC__.invoke("ui_desktop_log",
      { level: "INFO", message: "startup bench: welcome shown" })));
    return;
  }
  requestAnimationFrame(wait);
})();)";

void BM_WindowToWelcome(benchmark::State& st) {
  Xvfb xvfb;
  PreparedHome prepared;
  TempDir signals;
  const fs::path log = kerno::testing::data_root_for(prepared.home.path()) / "logs" / "desktop.log";
  const Env kerno_env{{"XDG_DATA_HOME", prepared.home.path().string()}, {"DISPLAY", xvfb.display()},
                      {"WAYLAND_DISPLAY", std::nullopt},           {"KERNO_SKIP_BUNDLED_ASR", "1"},
                      {"KERNO_TEST_PAGE_SCRIPT", kWelcomeProbe}};
  const Env anchor_env{{"DISPLAY", xvfb.display()}, {"WAYLAND_DISPLAY", std::nullopt}};
  int round = 0;
  auto anchor = [&] {
    const fs::path file = signals.path() / fmt::format("anchor-{}", round);
    return seconds_to_signal({kAnchors + "/startup_anchor_window", file.string()}, anchor_env, file, "welcome shown");
  };
  auto window = [&] {
    fs::remove(log);
    return seconds_to_signal({program()}, kerno_env, log, "startup bench: welcome shown");
  };
  // One untimed start of each: the model gate of a fresh data root, the font cache.
  anchor();
  window();
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    ++round;
    timer.iteration_self_timed(st, anchor, window);
  }
  timer.report(st);
}
BENCHMARK(BM_WindowToWelcome)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
