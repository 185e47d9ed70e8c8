#pragma once
// A long-lived `kerno --serve --port 0` driven through its command bridge, and helpers
// for tests of the local engine on 127.0.0.1:8741.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kerno_test_paths.hpp"
#include "support/background_process.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

class KernoServe {
 public:
  // Starts kerno with XDG_DATA_HOME=data_home and `env` (the engine is managed unless
  // `env` sets KERNO_SKIP_BUNDLED_ASR); waits for its address line. `binary` is the built
  // kerno unless a test runs a copy of it from elsewhere.
  KernoServe(const std::filesystem::path& data_home, const Env& env, std::optional<int> port = std::nullopt,
             const std::string& binary = KERNO_BINARY);

  // The bridge envelope {"ok":true,"value":...} or {"ok":false,"error":...}.
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // The resolved value; the test fails on a rejection.
  nlohmann::json value(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // Polls asr_supervisor_snapshot until `done` holds or `timeout` passes; the last snapshot.
  nlohmann::json snapshot_when(const std::function<bool(const nlohmann::json&)>& done,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // SIGTERM and wait: the exit hook runs.
  int stop() { return process_.terminate(); }
  pid_t pid() const { return process_.pid(); }
  // From the address line; 0 and "" when it did not come.
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  BackgroundProcess process_;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<httplib::Client> client_;
};

// Listening options for test servers on the engine port: address reuse only, as every
// listener of the program sets, so that sockets left in TIME_WAIT never block a bind.
void listen_like_the_engine(httplib::Server& server);

// The engine built into the build tree's resources.
std::string engine_executable();
// Under ctest each test knows whether it holds the port-8741 lock (KERNO_PORT_8741_LOCK, "held"
// or "none"): fails a test that reaches for the port without it (one missing from the list of
// port tests in backend/tests/CMakeLists.txt, which would race the tests that hold the lock).
void expect_port_8741_lock();
// Starts the engine on 127.0.0.1:8741 with `env` added.
std::unique_ptr<BackgroundProcess> start_engine(const Env& env);
// Something accepts TCP connections on 127.0.0.1:8741.
bool port_8741_listening();

// An engine status snapshot whose phase is final: "ready" or "degraded".
inline bool engine_settled(const nlohmann::json& snapshot) {
  return snapshot.value("phase", "") == "ready" || snapshot.value("phase", "") == "degraded";
}
// GET http://127.0.0.1:8741{path}: status and body, none without an answer.
std::optional<std::pair<int, std::string>> engine_get(const std::string& path);
// The process still exists (and is not a zombie we have not reaped).
bool process_alive(pid_t pid);
// Processes whose parent is `parent` and whose executable is the built engine.
std::vector<pid_t> engine_children_of(pid_t parent);
// The KEY=VALUE entries of /proc/<pid>/environ.
std::map<std::string, std::string> process_environment(pid_t pid);
// The peak resident size (VmHWM) of a running process in KiB; 0 when it cannot be read.
std::uint64_t peak_resident_kib(pid_t pid);

}  // namespace kerno::testing
