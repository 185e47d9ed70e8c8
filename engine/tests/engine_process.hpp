#pragma once
// Test support: the engine binary as a child process on a free loopback port, with a
// temporary folder for everything it writes.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine_window_hold.hpp"
#include "temp_dir.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kerno::engine::testing {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

inline constexpr const char* kToken = "kerno-test-token-0123456789";

class EngineProcess {
 public:
  // Starts the engine with the given variables (plus ASR_PORT and TMPDIR) and waits
  // until /health answers.
  explicit EngineProcess(const Env& env);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  const fs::path& dir() const { return temp_.path(); }
  httplib::Client client(bool with_token = true) const;
  std::string log() const;

 private:
  TempDir temp_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// How long a test waits for the engine to reach a state.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(240);

// Polls `holds` until it is true; false past kWaitBound.
bool eventually(const std::function<bool()>& holds);

// Runs the engine until it exits by itself and returns its exit code; on a free port
// unless `env` names ASR_PORT.
int run_engine_to_exit(const Env& env);

// Polls the job's status until it leaves the running phases; every status seen is
// handed to on_status.
nlohmann::json wait_for_job(httplib::Client& client, const std::string& job_id,
                            const std::function<void(const nlohmann::json&)>& on_status = {});

nlohmann::json json_of(const httplib::Result& result);

// Speech made with espeak-ng; the file lives in dir.
fs::path speech_wav(const fs::path& dir, const std::string& name, const std::string& text);

// A 16 kHz WAV file of `speech` at 0 s and again at `second_start_sec`, silence between.
fs::path two_part_wav(const fs::path& dir, const fs::path& speech, double second_start_sec);

// A file for the scripted modes, which never read the upload.
fs::path placeholder_audio(const fs::path& dir);

httplib::Result post_audio(httplib::Client& client, const std::string& path, const fs::path& audio,
                           const std::optional<std::string>& hotwords = std::nullopt);

std::string read_file(const fs::path& path);

}  // namespace kerno::engine::testing
