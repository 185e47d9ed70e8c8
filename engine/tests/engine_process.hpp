#pragma once
// Test support: the engine binary as a child process on a free loopback port, with a
// temporary folder for everything it writes.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kerno::engine::testing {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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

// Polls `holds` until it is true; false past the test's bound.
bool eventually(const std::function<bool()>& holds);

// Holds each window of a scripted job until released: the engine writes the marker file
// (the index of the window held) and waits while it is there.
class WindowHold {
 public:
  // The variable that hands the marker to the engine.
  std::pair<const std::string, std::string> env() const;
  // The index of the window held next; nullopt when none is held within the test's bound.
  std::optional<int> wait_held() const;
  void release() const;

 private:
  TempDir dir_;
  fs::path marker() const { return dir_.path() / "window-held"; }
};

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
