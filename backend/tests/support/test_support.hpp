#pragma once
// Shared test helpers: temporary folders and running the real executable.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::testing {

// Variables a child process gets added to (or, with a null value, removed from) its environment.
using Env = std::map<std::string, std::optional<std::string>>;

// A fresh folder removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  long peak_resident_kib = 0;  // set by invoke_measured
};

// The current environment with `env` added (or, for a null value, removed) as KEY=VALUE.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env);

struct SpawnedChild {
  int pid;
  int out_fd;  // the child's standard output
  int err_fd;  // its standard error, or -1 when not captured
};

// Starts `argv` (a path) with standard input on /dev/null and its output on pipes.
SpawnedChild spawn_child(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env, bool capture_err);

// Runs `argv` with `env` added to (or, with a null value, removed from) the environment
// and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {});

// `kerno --invoke CMD [JSON]` with XDG_DATA_HOME set to `data_home`.
ProcessResult invoke(const std::filesystem::path& data_home, const std::string& command,
                     const std::optional<std::string>& json = std::nullopt,
                     std::map<std::string, std::optional<std::string>> env = {});

// `invoke` under GNU time, which also gives kerno's own peak resident size (VmHWM). A child
// spawned from here would report this process's peak at its spawn as its own.
ProcessResult invoke_measured(const std::filesystem::path& data_home, const std::string& command,
                              const std::string& json, std::map<std::string, std::optional<std::string>> env = {});

// The data root `kerno` uses for a given XDG_DATA_HOME.
std::filesystem::path data_root_for(const std::filesystem::path& data_home);

// Every byte but unreserved ones as %XX.
std::string percent_encode(std::string_view s);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace kerno::testing
