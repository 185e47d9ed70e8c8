/*
 * Runs the engine straight from a source checkout. It finds the checkout and an engine file, frees
 * the engine port, spawns the engine with its output appended to a log, then polls /health until
 * the expected model answers. The two lookups come before the port is touched, so a missing
 * checkout or engine leaves a running listener alone. No handle to the spawned process is kept,
 * and readiness is judged over HTTP alone.
 */
#include "engine/source_dev.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "engine/bundled/port.hpp"
#include "engine/bundled/process_env.hpp"
#include "engine/loopback_http.hpp"
#include "engine/model.hpp"
#include "engine/model_env.hpp"
#include "engine/probe.hpp"
#include "kerno_source_paths.hpp"
#include "utils/process.hpp"
#include "utils/text.hpp"

namespace kerno::engine::source_dev {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 180 polls of 250 ms make 45000 ms of sleeping, the figure the timeout message prints; time spent
// in the health requests comes on top.
constexpr int kHealthPolls = 180;
constexpr auto kHealthPollInterval = 250ms;
constexpr const char* kRetryHint = "或在「环境 → 本机 ASR」点「重试内置侧车」。";

// With the error_code overload a missing or unreadable path answers false instead of throwing.
// Links are followed, so a link to a regular file counts.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool holds_engine_sources(const fs::path& root) { return is_regular(root / "engine" / "CMakeLists.txt"); }

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// The engine the checkout's default build produced, else KERNO_ASR_VENV naming a file.
std::expected<fs::path, std::string> developer_engine(const fs::path& root) {
  const fs::path built_dir = root / "build" / "resources" / "bundled-asr" / "kerno-asr-sidecar";
  if (is_regular(built_dir / "kerno-asr-sidecar")) return built_dir / "kerno-asr-sidecar";
  if (auto named = utils::text::trimmed_env("KERNO_ASR_VENV"); named && is_regular(*named)) return fs::path(*named);
  return std::unexpected(fmt::format("未找到 ASR venv（{}）。{}", built_dir.string(),
                                     "安装包内无需源码 venv，请使用「环境 → 本机 ASR」"));
}

// Appends to the log; created 0600, never through a symlink, only a regular file.
std::expected<int, std::string> open_dev_log(const fs::path& path) {
  // The mode applies only when the file is created, so an existing log keeps its own. O_CLOEXEC
  // keeps the descriptor from being inherited across an exec by unrelated child processes.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Tests the open descriptor rather than the path, so the file checked is the one written to. A
  // device node, for example, is closed again and reported as EINVAL.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(std::strerror(EINVAL)));
  }
  return fd;
}

// A document without the field, or with a value that is not a string, counts as not running the
// model, so the caller keeps polling.
bool runs_model(const Json& health, const std::string& hub_model_id) {
  auto id = health.find("funasr_model_id");
  return id != health.end() && id->is_string() && utils::text::trim(id->get<std::string>()) == hub_model_id;
}

}  // namespace

std::optional<fs::path> resolve_kerno_repo_root() {
  // A KERNO_REPO_ROOT without the engine sources is no error: the search goes on as if it were
  // unset.
  if (auto named = utils::text::trimmed_env("KERNO_REPO_ROOT"); named && holds_engine_sources(*named))
    return canonical_or_self(*named);
#ifdef KERNO_DEVELOPMENT_BUILD
  fs::path dir = KERNO_SOURCE_DIR;
  for (int level = 0; level < 8; ++level) {
    if (holds_engine_sources(dir)) return canonical_or_self(dir);
    // The parent of the filesystem root is the root itself, so without this stop the remaining
    // rounds would repeat the same test.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
#endif
  return std::nullopt;
}

fs::path dev_log_path() {
  const char* tmp = std::getenv("TMPDIR");
  // The path is later formatted into messages, so a TMPDIR that is not valid UTF-8 falls back to
  // /tmp, as an empty one does.
  if (tmp && *tmp && utils::text::to_valid_utf8(tmp) == tmp) return fs::path(tmp) / "kerno-asr-dev.log";
  return fs::path("/tmp") / "kerno-asr-dev.log";
}

// Runs synchronously, so the caller waits through all the polls. An error after the spawn does not
// end the engine: on a timeout it is left running.
std::expected<void, std::string> restart_source_asr_sidecar(base::AppHandle& app, const DbState& state) {
  auto root = resolve_kerno_repo_root();
  if (!root) return std::unexpected(std::string("未找到开发仓库根目录。安装包内请使用「环境 → 本机 ASR」管理内置侧车。"));
  auto engine = developer_engine(*root);
  if (!engine) return std::unexpected(engine.error());
  const fs::path engine_dir = *root / "engine";

  // Has to come before the spawn, otherwise an old listener could answer the health polls in place
  // of the new engine.
  if (auto freed = bundled::port::kill_loopback_listeners_on_port(probe::kEnginePort); !freed)
    return std::unexpected(freed.error());
  bundled::lifecycle::sleep_unless_exiting(300ms);

  std::map<std::string, std::string> model_env;
  model_env::apply_asr_model_env_for_app_root(model_env, state.app_data_root);
  const fs::path log_path = dev_log_path();
  auto log_fd = open_dev_log(log_path);
  if (!log_fd) return std::unexpected(fmt::format("无法写入侧车日志 {}：{}", log_path.string(), log_fd.error()));

  bundled::launch::append_sidecar_log_line(app, fmt::format("INFO source_asr_spawn {}", engine->string()));
  utils::process::SpawnOptions options{
      .cwd = engine_dir,
      .env = bundled::process_env::engine_environment(bundled::process_env::current_environment(), model_env),
      .output_fd = *log_fd};
  // The child runs in engine_dir, where a relative path, such as one given in KERNO_ASR_VENV,
  // would no longer resolve; hence the absolute form.
  auto pid = utils::process::spawn_without_capture({fs::absolute(*engine).string()}, options);
  ::close(*log_fd);
  if (!pid) return std::unexpected(fmt::format("无法启动源码侧车：{}", pid.error()));
  // The started engine is not held: it is reaped in the background whenever it ends.
  utils::process::reap_in_background(*pid);

  const auto preferred = model::read_hub_model_pref_for_app_root(state.app_data_root);
  for (int poll = 0; poll < kHealthPolls; ++poll) {
    // A false return ends the wait early and leads to the same error as running out of polls.
    if (!bundled::lifecycle::sleep_unless_exiting(kHealthPollInterval)) break;
    auto first = probe::kerno_asr_health();
    if (!first) continue;
    auto health = probe::kerno_asr_health();
    // Judges the newer answer, or the first one if the second request failed. This engine is
    // started without a token, so further polling would not help and the wait ends here.
    if (probe::health_requires_local_token(health ? *health : *first))
      return std::unexpected(std::string(
          "8741 侧车仍要求 local token（可能是旧进程）。请完全退出应用后重新打开，或在「环境 → 本机 ASR」点「重试内置侧车」。"));
    // Ready only once it runs the preferred model (any model when none is stored).
    auto settled = probe::kerno_asr_health();
    if (!settled || (preferred && !runs_model(*settled, *preferred))) continue;
    bundled::launch::append_sidecar_log_line(app, "INFO source_asr_health_ok");
    if (preferred) std::cerr << "[kerno-asr-sidecar] source ASR ready at " << loopback_http::kHealthUrl << "\n";
    return {};
  }
  return std::unexpected(
      fmt::format("源码侧车启动后未在 {} ms 内就绪。请查看 {}；{}", (kHealthPolls * kHealthPollInterval).count(),
                  log_path.string(), kRetryHint));
}

}  // namespace kerno::engine::source_dev
