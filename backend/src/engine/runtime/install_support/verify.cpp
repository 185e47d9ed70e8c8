/*
 * Starts an unpacked engine as a child process and polls its health address until it reports
 * ready, fails for good or runs out of time. The child gets a port found by binding port 0, an
 * environment that carries that port, and two log files in a private folder. Each round looks at
 * the deadline, the cancel flag and the child's exit before it sends a request, and remembers the
 * latest failure for the timeout message. Clean-up rests on destructors: the order of the locals
 * in verify_installed_runtime makes the child die before its logs are closed and deleted.
 */
#include "engine/runtime/install_support/verify.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "engine/bundled/process_env.hpp"
#include "engine/language.hpp"
#include "engine/model.hpp"
#include "engine/model_env.hpp"
#include "utils/http.hpp"
#include "utils/json_input.hpp"
#include "utils/process.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::runtime::install_support::verify {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds kDeadline{90};
constexpr std::chrono::milliseconds kPause{250};
// Limits a single health request, both for connecting and in total; kDeadline governs the polling
// as a whole.
constexpr std::chrono::seconds kHealthTimeout{60};
constexpr std::size_t kExcerptBytes = 8192;
constexpr std::size_t kExcerptLines = 6;

// A null flag means the call cannot be cancelled. The acquire load also makes visible what the
// cancelling thread wrote before a release store.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before 1970 gives 0 rather than a wrapped unsigned value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// A folder only this user can enter, holding the two logs; removed with them.
class PrivateLogFolder {
 public:
  static std::expected<PrivateLogFolder, std::string> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "kerno-local-runtime-verify-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` in place and creates the folder with mode 0700, so
    // `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
    return PrivateLogFolder(pattern);
  }
  // The source is left with an empty path, which its destructor skips; otherwise the moved-from
  // object would delete the folder still in use.
  PrivateLogFolder(PrivateLogFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateLogFolder& operator=(PrivateLogFolder&&) = delete;
  ~PrivateLogFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path log(std::uint16_t port, std::uint64_t at_ms, std::string_view stream) const {
    return path_ / fmt::format("kerno-local-runtime-verify-{}-{}-{}.log", port, at_ms, stream);
  }

 private:
  explicit PrivateLogFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Owns one descriptor and closes it on destruction. -1 stands for none, both for a failed open or
// socket call and for a moved-from object.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string> runtime_environment(const std::optional<fs::path>& models_dir, std::uint16_t port) {
  std::map<std::string, std::string> overlay;
  if (models_dir) {
    // The preferences are read from the parent of the models folder: "/data/models" gives "/data".
    // A bare "models" has no parent and "/" is its own, so in those cases no model preference is
    // passed and the language is "zh".
    const bool has_root = models_dir->has_parent_path() && models_dir->parent_path() != *models_dir;
    const fs::path root = models_dir->parent_path();
    model_env::apply_asr_model_env(
        overlay, *models_dir, has_root ? model::read_hub_model_pref_for_app_root(root) : std::nullopt,
        has_root ? language::read_language_pref_for_app_root(root) : std::string("zh"));
  }
  // Written after the model settings so that these two values win over entries of the same name;
  // the port must match the one the health URL uses.
  overlay["ASR_HOST"] = "127.0.0.1";
  overlay["ASR_PORT"] = std::to_string(port);
  return bundled::process_env::engine_environment(bundled::process_env::current_environment(),
                                                              overlay);
}

// Sends one health request and gives each kind of failure its own code. should_fail_fast_verify
// parses the "local_runtime_verify_http_" form, so the two must change together.
std::expected<Json, std::string> probe_verify_health(const utils::http::HttpClient& client, const std::string& url) {
  auto response = client.send({.url = url});
  if (!response) return std::unexpected(fmt::format("local_runtime_verify_health_unreachable: {}", response.error().message));
  if (!response->ok()) return std::unexpected(fmt::format("local_runtime_verify_http_{}", response->status));
  auto parsed = utils::json_input::parse(response->body);
  if (!parsed) return std::unexpected(fmt::format("local_runtime_verify_json_failed: {}", parsed.error().message));
  return std::move(*parsed);
}

// The engine child: killed and reaped when the verification ends, unless already reaped.
class RunningEngine {
 public:
  // Takes over the duty to reap `pid`. Copying is deleted because two owners would both kill and
  // wait for the same child.
  explicit RunningEngine(pid_t pid) : pid_(pid) {}
  RunningEngine(const RunningEngine&) = delete;
  RunningEngine& operator=(const RunningEngine&) = delete;
  ~RunningEngine() {
    // Once a child is reaped the system may give its pid to another process, so no signal may be
    // sent after that.
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waits again when a signal interrupts the call; giving up there would leave a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // How the engine ended, once it has (an error of the question counts as running).
  std::optional<std::string> exited() {
    auto status = utils::process::try_wait_pid(pid_);
    if (!status || !*status) return std::nullopt;
    reaped_ = true;
    return utils::process::exit_status_text(**status);
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace

// Binds to port 0, which makes the kernel pick a free port, and reads the number back with
// getsockname. The socket closes on return, so the engine can bind the port itself.
std::expected<std::uint16_t, std::string> reserve_verify_port() {
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (sock.get() < 0 || ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return std::unexpected(fmt::format("local_runtime_verify_port_bind_failed: {}", std::strerror(errno)));
  socklen_t len = sizeof addr;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(fmt::format("local_runtime_verify_port_query_failed: {}", std::strerror(errno)));
  return ntohs(addr.sin_port);
}

// The service name is checked along with the flags, so an answer from a different program on the
// port does not count as success.
bool is_healthy_answer(const Json& answer) {
  return answer.is_object() && string_field(answer, "service") == "kerno-asr" && is_true(answer, "funasr_import_ok") &&
         is_true(answer, "ffmpeg_ok") && is_true(answer, "funasr_ready");
}

// "local_runtime_verify_http_503" gives true and "..._http_404" false. Codes with another prefix
// are false too, so the caller keeps polling while the engine is still starting and refuses
// connections.
bool should_fail_fast_verify(std::string_view failure) {
  constexpr std::string_view kPrefix = "local_runtime_verify_http_";
  if (!failure.starts_with(kPrefix)) return false;
  std::string_view digits = failure.substr(kPrefix.size());
  // from_chars does not accept a leading plus sign.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The rest must be a number in full: an empty tail, "503x" or a value above 65535 is no status.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return false;
  return value >= 500;
}

std::optional<std::string> read_process_log_excerpt(const fs::path& log) {
  auto bytes = utils::whole_file::read_file(log);
  if (!bytes || bytes->empty()) return std::nullopt;
  const bool cut = bytes->size() > kExcerptBytes;
  // A log of 10,000 bytes is read from offset 1,808. That cut can fall inside a multi-byte
  // character, hence the UTF-8 repair after it.
  std::string text = utils::text::to_valid_utf8(std::string_view(*bytes).substr(cut ? bytes->size() - kExcerptBytes : 0));
  // The first line after a cut is probably partial and is dropped; if the tail has no newline at
  // all, it is kept whole.
  if (cut)
    if (auto nl = text.find('\n'); nl != std::string::npos) text.erase(0, nl + 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = utils::text::trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = lines.size() > kExcerptLines ? lines.size() - kExcerptLines : 0; i < lines.size(); ++i)
    out += (out.empty() ? "" : " | ") + lines[i];
  return out;
}

std::string with_process_log_detail(const std::string& failure, const fs::path& stderr_log, const fs::path& stdout_log) {
  std::string detail = failure;
  bool any = false;
  // Standard error comes first, and a log without lines adds nothing: "code; stderr=a | b;
  // stdout=c".
  for (const auto& [label, path] : {std::pair{"stderr=", stderr_log}, std::pair{"stdout=", stdout_log}})
    if (auto excerpt = read_process_log_excerpt(path)) {
      detail += fmt::format("; {}{}", label, *excerpt);
      any = true;
    }
  return any ? detail : failure;
}

std::expected<void, std::string> verify_installed_runtime(const fs::path& executable,
                                                          const std::optional<fs::path>& models_dir,
                                                          const std::atomic<bool>* cancel) {
  const fs::path workdir = executable.parent_path();
  // The engine runs in its own folder. A bare file name has no parent path and a root is its own
  // parent, so both are refused.
  if (workdir.empty() || workdir == executable) return std::unexpected(std::string("local_runtime_verify_workdir_missing"));
  if (cancelled(cancel)) return std::unexpected(std::string("cancelled"));
  auto port = reserve_verify_port();
  if (!port) return std::unexpected(std::move(port.error()));

  // Must be declared before the descriptors and the engine. Locals are destroyed in reverse, so
  // the child is killed first, then the logs are closed, then the folder is removed.
  auto folder = PrivateLogFolder::create();
  if (!folder) return std::unexpected(fmt::format("local_runtime_verify_stdout_log_failed: {}", folder.error()));
  const std::uint64_t at_ms = now_ms();
  const fs::path stdout_log = folder->log(*port, at_ms, "stdout");
  const fs::path stderr_log = folder->log(*port, at_ms, "stderr");
  Fd out(::open(stdout_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::unexpected(fmt::format("local_runtime_verify_stdout_log_failed: {}", std::strerror(errno)));
  Fd err(::open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (err.get() < 0) return std::unexpected(fmt::format("local_runtime_verify_stderr_log_failed: {}", std::strerror(errno)));

  auto pid = utils::process::spawn_without_capture({executable.string()},
                                                   {.cwd = workdir,
                                                    .env = runtime_environment(models_dir, *port),
                                                    .output_fd = out.get(),
                                                    .error_fd = err.get(),
                                                    .die_with_parent = true});
  if (!pid) return std::unexpected(fmt::format("local_runtime_verify_spawn_failed: {}", pid.error()));
  // From here on, every return kills and reaps the child, success included.
  RunningEngine engine(*pid);

  auto client = utils::http::build_http_client(false, {.connect = kHealthTimeout, .total = kHealthTimeout});
  if (!client) return std::unexpected(fmt::format("local_runtime_verify_client_failed: {}", client.error()));
  const std::string url = fmt::format("http://127.0.0.1:{}/health", *port);
  // Reads the logs while the return value is being built, before the folder's destructor deletes
  // them.
  auto with_logs = [&](const std::string& failure) {
    return std::unexpected(with_process_log_detail(failure, stderr_log, stdout_log));
  };

  const auto deadline = Clock::now() + kDeadline;
  // Reported if the deadline passes; each failed or incomplete probe replaces it, so the timeout
  // names the latest cause.
  std::string last_failure = "local_runtime_verify_timeout";
  for (;;) {
    // Looked at between requests, not during one, so a request already under way finishes or hits
    // its own timeout first.
    if (Clock::now() >= deadline) return with_logs(last_failure);
    if (cancelled(cancel)) return std::unexpected(std::string("cancelled"));
    // Without this, an engine that crashed at startup would look merely unreachable until the
    // deadline.
    if (auto exited = engine.exited()) return with_logs(fmt::format("local_runtime_verify_process_exited:{}", *exited));
    auto answer = probe_verify_health(**client, url);
    if (!answer) {
      // Any other failure is remembered and tried again after the pause.
      if (should_fail_fast_verify(answer.error())) return with_logs(answer.error());
      last_failure = answer.error();
    } else if (is_healthy_answer(*answer)) {
      // Asked again because the engine may have answered and then ended; such a run must not pass.
      if (auto exited = engine.exited())
        return with_logs(fmt::format("local_runtime_verify_process_exited_after_health:{}", *exited));
      return {};
    } else {
      last_failure = fmt::format("local_runtime_verify_health_incomplete:{}", answer->dump());
    }
    // The request above can take up to a minute, so the flag is read again before the pause.
    if (cancelled(cancel)) return std::unexpected(std::string("cancelled"));
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace kerno::engine::runtime::install_support::verify
