/*
 * Drives a running kerno server over HTTP and looks at engine processes through port 8741 and
 * /proc. KernoServe starts the process, learns port and token from its first output line, and
 * sends that token with each command. The helpers that touch port 8741 first check that the test
 * is listed as a port test. The /proc readers parse the kernel's text files, so they work on Linux
 * only.
 */
#include "support/kerno_serve.hpp"

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kerno_test_paths.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

void expect_port_8741_lock() {
  const char* lock = std::getenv("KERNO_PORT_8741_LOCK");
  // An unset variable passes, so a test started by hand outside ctest is not failed here.
  if (lock && std::string_view(lock) == "none")
    ADD_FAILURE() << "this test uses port 8741 but is not among the port-8741 tests of backend/tests/CMakeLists.txt";
}

namespace {

Env serve_env(const std::filesystem::path& data_home, Env env) {
  env["XDG_DATA_HOME"] = data_home.string();
  // Leaves a value chosen by the caller alone. Without one the entry is empty, which differs from
  // "1" below, so the test is held to the port lock.
  env.try_emplace("KERNO_SKIP_BUNDLED_ASR", std::nullopt);
  if (env["KERNO_SKIP_BUNDLED_ASR"] != "1") expect_port_8741_lock();  // it manages the engine
  return env;
}

std::vector<std::string> serve_argv(const std::string& binary, std::optional<int> port) {
  // Port 0 lets the system pick a free port; the real one is then read from the address line.
  return {binary, "--serve", "--port", std::to_string(port.value_or(0))};
}

}  // namespace

KernoServe::KernoServe(const std::filesystem::path& data_home, const Env& env, std::optional<int> port,
                       const std::string& binary)
    : process_(serve_argv(binary, port), serve_env(data_home, env)) {
  auto line = process_.read_line();
  std::smatch m;
  if (!line || !std::regex_match(*line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
    ADD_FAILURE() << "kerno --serve printed no address: " << line.value_or("(nothing)");
    return;
  }
  port_ = std::stoi(m[1]);
  token_ = m[2];
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client_->set_read_timeout(120, 0);
}

nlohmann::json KernoServe::call(const std::string& command, const nlohmann::json& args) {
  if (!client_) return {{"ok", false}, {"error", "no bridge"}};
  nlohmann::json request = {{"cmd", command}, {"args", args}};
  auto res = client_->Post("/ipc", {{"x-kerno-token", token_}}, request.dump(), "application/json");
  if (!res) return {{"ok", false}, {"error", "no answer from the bridge"}};
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
  // throw.
  return nlohmann::json::parse(res->body, nullptr, false);
}

nlohmann::json KernoServe::value(const std::string& command, const nlohmann::json& args) {
  auto answer = call(command, args);
  // The failure is non-fatal; a rejected command then yields null, as its envelope has no value.
  EXPECT_EQ(answer.value("ok", false), true) << command << ": " << answer.dump();
  return answer.value("value", nlohmann::json());
}

nlohmann::json KernoServe::snapshot_when(const std::function<bool(const nlohmann::json&)>& done,
                                         std::chrono::milliseconds timeout) {
  nlohmann::json last;
  wait_until(
      [&] {
        last = value("asr_supervisor_snapshot");
        return done(last);
      },
      timeout);
  // Also returned after a timeout, so the caller has to check whether the wanted state was
  // reached.
  return last;
}

void listen_like_the_engine(httplib::Server& server) {
  // The callback replaces httplib's default socket options, so SO_REUSEADDR is the only one set.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

std::string engine_executable() {
  return std::string(KERNO_BUILD_DIR) + "/resources/bundled-asr/kerno-asr-sidecar/kerno-asr-sidecar";
}

std::unique_ptr<BackgroundProcess> start_engine(const Env& env) {
  expect_port_8741_lock();
  Env all = env;
  // Set after the copy, so env cannot move the engine away from the address that engine_get asks.
  all["ASR_HOST"] = "127.0.0.1";
  all["ASR_PORT"] = "8741";
  auto engine = std::make_unique<BackgroundProcess>(std::vector<std::string>{engine_executable()}, all);
  // Any HTTP status counts as an answer. After 30 s without one the test is marked failed, but the
  // process is still returned.
  EXPECT_TRUE(wait_until([] { return engine_get("/health").has_value(); }, std::chrono::seconds(30)))
      << "the engine did not answer on 8741";
  return engine;
}

bool port_8741_listening() {
  expect_port_8741_lock();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8741);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return accepted;
}

std::optional<std::pair<int, std::string>> engine_get(const std::string& path) {
  expect_port_8741_lock();
  httplib::Client client("127.0.0.1", 8741);
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(5, 0);
  auto res = client.Get(path.c_str());
  if (!res) return std::nullopt;
  return std::pair{res->status, res->body};
}

bool process_alive(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')'
  // marks its end. In "42 (a) b) S 1" the state S is two characters after it.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<pid_t> engine_children_of(pid_t parent) {
  namespace fs = std::filesystem;
  std::vector<pid_t> out;
  std::error_code ec;
  // /proc/<pid>/exe points to the resolved path, so links in the build path must be resolved too
  // before comparing.
  const fs::path engine = fs::canonical(engine_executable(), ec);
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(it->path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // After the ')' come the state and the parent id: " S 17 ..." reads as S and 17. Zombies are
    // left out, as they have ended already.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent || state == 'Z') continue;
    // A separate error code, since an exe link that cannot be read must not end the walk, which
    // stops on ec.
    std::error_code link_ec;
    if (fs::read_symlink(it->path() / "exe", link_ec) == engine) out.push_back(std::stoi(name));
  }
  return out;
}

std::map<std::string, std::string> process_environment(pid_t pid) {
  std::string raw = read_file("/proc/" + std::to_string(pid) + "/environ");
  std::map<std::string, std::string> out;
  // Entries end with a NUL byte, and the last one may lack it. Splitting at the first '=' keeps
  // later ones in the value: B=x=y gives B the value x=y. Entries without '=' are skipped.
  for (std::size_t start = 0; start < raw.size();) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string entry = raw.substr(start, end - start);
    if (auto eq = entry.find('='); eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
    start = end + 1;
  }
  return out;
}

std::uint64_t peak_resident_kib(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmHWM:");
  if (at == std::string::npos) return 0;
  // The 6 skips "VmHWM:" itself; strtoull passes over the blanks and stops at the unit, so "VmHWM:
  // 5120 kB" gives 5120.
  return std::strtoull(status.c_str() + at + 6, nullptr, 10);
}

}  // namespace kerno::testing
