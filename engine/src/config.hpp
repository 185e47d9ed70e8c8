#pragma once
// Settings of one engine run, read from the environment at start.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kerno::engine {

// Behaviours for the application's tests, chosen by KERNO_ASR_SCRIPT_* variables.
struct ScriptOptions {
  std::optional<nlohmann::json> segments;  // fixed segments instead of recognition
  int window_ms = 0;                       // extra time each window takes
  std::optional<std::filesystem::path> window_hold;  // each window waits while this file exists
  int prepare_step_ms = 0;                 // extra time each prepared file takes
  bool transcribe_http_500 = false;
  std::optional<std::string> payload_error_code;
  std::string payload_error_message;
  bool old_engine = false;
  std::optional<std::string> stale_build;
  int start_delay_ms = 0;
  std::optional<std::string> health_status;
  std::optional<int> health_http_status;  // /health answers with this HTTP status
  std::optional<int> exit_code;
  std::optional<std::filesystem::path> request_log;  // one JSON line per transcription request
};

struct ModelSelection {
  std::string hub_id;                          // the model the engine runs
  bool explicit_from_env = false;              // taken from KERNO_FUNASR_MODEL
  std::optional<std::string> rejected_env;     // a refused KERNO_FUNASR_MODEL value
  std::optional<std::string> rejected_reason;
};

struct EngineConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8741;
  std::string token;  // empty: requests need no token
  ModelSelection model;
  std::string language = "en";
  std::optional<std::filesystem::path> models_root;
  std::optional<std::filesystem::path> modelscope_cache;
  std::filesystem::path system_model_dir;
  ScriptOptions script;
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

EnvLookup process_env();

std::expected<EngineConfig, std::string> config_from_env(const EnvLookup& env);

ModelSelection select_model(const std::optional<std::string>& env_value);

std::string normalize_language(std::string_view value);

std::string trim(std::string_view text);

}  // namespace kerno::engine
